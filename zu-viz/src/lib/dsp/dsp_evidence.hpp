// Whether a 68k program holds what the DSP searches look for, told by one
// pass over its bytes: the listing runs a search only where its evidence
// is, and most programs (an operating system, a C library) hold none.
#pragma once

#include <cstdint>
#include <span>

#include "vq/m68k/model.hpp"

namespace zuviz {

struct TosProgram;

// False only when no instruction decoded from `text` can be TRAP #14: every
// XBIOS call the finder recognises, direct or through a wrapper, ends in
// that word, at whatever offset the decoding reaches.
bool may_call_xbios(std::span<const std::uint8_t> text);

// False only when the upload walk over `bytes` (as `discover_host_dsp_programs`
// takes them) can find no payload. An upload loop writes to the transmit
// registers of a host port, and a routine polls its status register, at
// addresses that must evaluate to constants: the program names the port.
// The pass looks for every form in which code or data names it, over the
// relocated image the walk reads:
// - a 16-bit word $A200-$A207 at an even offset (an absolute short
//   address, a word immediate, a displacement from a zero base, or the
//   low word of a long) that is data, follows $FFFF or $00FF (a long), or
//   is a literal operand of an instruction that starts up to 20 bytes
//   before it;
// - a long at an even offset whose low 24 bits are $C10000-$C1000F (the
//   card's port) that is data or a literal operand of such an instruction
//   (in code, $00C1 is too common a word to count alone);
// - a PC-relative operand that names a port, in the instructions whose
//   16-bit displacement can reach one;
// - a complete GEMDOS program stored inside the image (the walk relocates
//   it anew; such a file is searched whatever it holds).
// What this leaves out is an address the code computes from numbers that
// are not the port's own (a sum of two other constants), and a port
// address kept in the text as data: a 16-bit word, or the card's long.
bool may_address_host_port(std::span<const std::uint8_t> bytes, const TosProgram& program,
                           vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

}  // namespace zuviz
