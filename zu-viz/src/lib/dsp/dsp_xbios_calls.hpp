// The XBIOS DSP calls of 68k code (TRAP #14 with a DSP function number, or
// a call of a routine that makes one) and the program each call passes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dsp/dsp_programs.hpp"

namespace zuviz {

struct DspXbiosCall {
  std::string function_name;  // "Dsp_LoadProg", "Dsp_ExecProg", ...
  std::uint32_t call_address = 0;     // the TRAP #14, or the JSR/BSR of a wrapper
  std::uint32_t program_address = 0;  // the program pointer passed
  friend bool operator==(const DspXbiosCall&, const DspXbiosCall&) = default;
};

// Where the image's sections lie; offsets count a 28-byte header in front
// of the text when the layout says the image is a program.
using ImageLayout = DspImageLayout;

// Whether an instruction whose first word is `opcode` can start a call: TRAP
// #14, a TRAPcc whose immediate may read 14, JSR or BSR. The search passes
// every other instruction start without decoding it.
bool may_start_dsp_xbios_call(std::uint16_t opcode);

// The calls among `instruction_starts` (ascending), in the order found.
std::vector<DspXbiosCall> find_xbios_dsp_calls(std::span<const std::uint32_t> instruction_starts,
                                               const DspDecodeContext& context);

// The image offset of each call's program address (text range first, then
// data), in call order; calls outside both contribute nothing.
std::vector<std::uint64_t> dsp_call_offsets(std::span<const DspXbiosCall> calls, const ImageLayout& layout);

}  // namespace zuviz
