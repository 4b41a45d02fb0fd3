// The 680x0 instruction decoder: bytes at one address to one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

// Decodes the instruction that starts at bytes[0], at guest `address`.
// `available` is how many of the bytes belong to the input (it is clamped to
// bytes.size()); bytes past it read as zero.
//
// Never fails: what is not an instruction on `model` becomes the data-word
// record ("dc.w", status 1). An instruction cut short by the end of the input
// is decoded with zero fill and marked status 1; its `length` still counts
// the bytes the encoding needs, so callers that step through the input must
// clamp the step to what is left (and step at least 2, or the bytes left when
// fewer). Pure, keeps no state, allocates nothing.
DecodedInstruction decode_instruction(std::span<const std::uint8_t> bytes, std::size_t available,
                                      std::uint32_t address, CpuModel model, FpuKind fpu);

inline DecodedInstruction decode_instruction(std::span<const std::uint8_t> bytes,
                                             std::uint32_t address, CpuModel model, FpuKind fpu) {
  return decode_instruction(bytes, bytes.size(), address, model, fpu);
}

// decode_instruction into a record of the caller's, every field of it
// written anew (what it held before is not read); all of `bytes` belongs to
// the input. The form for loops that decode one instruction after another:
// nothing is returned through memory, every argument goes in a register and
// the entry jumps straight to the decoder of the word's class. `out` must
// not lie inside `bytes`. Returns out.length, from a register: a loop that
// steps by it does not wait to read back what the decoder just stored.
std::size_t decode_instruction_into(DecodedInstruction& out, std::span<const std::uint8_t> bytes,
                                    std::uint32_t address, CpuModel model, FpuKind fpu);

// How the forms that the 68020 added are read on a model that lacks them.
enum class LaterForms : std::uint8_t {
  // As the model reads them: data words, or another instruction.
  ByModel,
  // Bit-field operations, 32-bit multiplies and divides, and instructions
  // whose index word is in the full format, as the 68030 reads them, on
  // every model of the 68000 line: code that holds them was written for a
  // later processor, whatever the model chosen to read the rest. ColdFire
  // keeps its own reading.
  As68030,
};

// decode_instruction with the 68030's reading of the later forms, on a
// model of the 68000 line other than the 68030.
DecodedInstruction decode_instruction_as_68030(std::span<const std::uint8_t> bytes, std::size_t available,
                                               std::uint32_t address, CpuModel model, FpuKind fpu);

// The same into a record of the caller's (see decode_instruction_into).
std::size_t decode_instruction_as_68030_into(DecodedInstruction& out, std::span<const std::uint8_t> bytes,
                                             std::uint32_t address, CpuModel model, FpuKind fpu);

// Whether the reading `later` on `model` is the model's own.
constexpr bool reads_later_forms_by_model(CpuModel model, LaterForms later) {
  return later == LaterForms::ByModel || model == CpuModel::M68030 || model == CpuModel::ColdFire;
}

// decode_instruction with the reading of the later forms chosen. In line:
// the 68030 and ColdFire, and the plain reading, go straight to the decoder.
inline DecodedInstruction decode_instruction(std::span<const std::uint8_t> bytes, std::size_t available,
                                             std::uint32_t address, CpuModel model, FpuKind fpu,
                                             LaterForms later) {
  if (reads_later_forms_by_model(model, later)) return decode_instruction(bytes, available, address, model, fpu);
  return decode_instruction_as_68030(bytes, available, address, model, fpu);
}

inline std::size_t decode_instruction_into(DecodedInstruction& out, std::span<const std::uint8_t> bytes,
                                           std::uint32_t address, CpuModel model, FpuKind fpu, LaterForms later) {
  if (reads_later_forms_by_model(model, later)) return decode_instruction_into(out, bytes, address, model, fpu);
  return decode_instruction_as_68030_into(out, bytes, address, model, fpu);
}

}  // namespace vq::m68k
