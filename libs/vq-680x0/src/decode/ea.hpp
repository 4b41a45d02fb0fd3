// Effective-address decoding shared by every decoder of the subsystem.
#pragma once

#include <cstdint>

#include "decode/ext_reader.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k::detail {

// The operand of mode/register, reading its extension words from `in`.
// `size` is the operand size in bytes; it only picks the immediate's width
// (1: a word whose low byte is kept; 4: a long; anything else: a word).
// Mode 7 with register 5-7 gives RawWord(0) and reads nothing.
Operand decode_ea(ExtReader& in, unsigned mode, unsigned reg, unsigned size, CpuModel model);

// The same for the six EA bits of an opcode (mode in bits 5-3, register 2-0).
inline Operand decode_ea_bits(ExtReader& in, unsigned ea, unsigned size, CpuModel model) {
  return decode_ea(in, (ea >> 3) & 7u, ea & 7u, size, model);
}

// The indexed modes: mode 6 with base `reg`, or mode 7 register 3 (PC).
Operand decode_indexed(ExtReader& in, bool pc_relative, unsigned reg, CpuModel model);

// Whether `op` is a control address: (An), d16(An), indexed, absolute, PC-relative.
bool is_control_operand(const Operand& op);

}  // namespace vq::m68k::detail
