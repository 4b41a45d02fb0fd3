// One-word decode shortcuts: a single opcode word decoded with zeros in
// place of its extension words, and the main facts of the result packed into
// one 64-bit number, from the least significant byte up:
//
//   bits  0-7   size kind        bits 24-31  first operand's kind
//   bits  8-15  size code        bits 32-39  second operand's kind
//   bits 16-23  status           bits 40-47  instruction family
//
// The upper 16 bits are 0. An operand kind is the operand's tag, except that
// an empty slot is 255 and the three MAC register kinds are renumbered:
// AccExt01 reads 32, AccExt23 33 and MacRegHalf 31.
#pragma once

#include <cstdint>

namespace vq::m68k {

enum class CpuModel : std::uint8_t;
enum class FpuKind : std::uint8_t;

// decode_word_with on the 68000 without a floating-point unit.
std::uint64_t decode_word(std::uint16_t opcode);
std::uint64_t decode_word_with(std::uint16_t opcode, CpuModel model, FpuKind fpu);

}  // namespace vq::m68k
