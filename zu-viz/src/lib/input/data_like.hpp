// Instructions that data produces and code does not, and the two decode calls
// through which the pipeline turns the decoder's raw result into the record it
// shares between stages.
//
// The shared record is the decoder's own `vq::m68k::DecodedInstruction`: its
// operand slots, mnemonic text, address, opcode bytes, length, class and
// status are what every stage reads. The one thing the stages compare in a
// different shape is the operation size, which they treat as one byte
// (`size_code`); the decoder keeps it as a (kind, code) pair, so the byte is
// derived on demand instead of being stored twice.
#pragma once

#include <cstdint>
#include <span>
#include <cstddef>
#include <optional>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The one-byte size code: 0 byte, 1 word, 2 long, 3 + f for floating-point
// format f (3 single, 4 double, 5 extended, 6 packed), kSizeNone without size.
inline constexpr std::uint8_t kSizeByte = 0;
inline constexpr std::uint8_t kSizeWord = 1;
inline constexpr std::uint8_t kSizeLong = 2;
inline constexpr std::uint8_t kSizeFloatBase = 3;
inline constexpr std::uint8_t kSizeNone = 0xFF;

constexpr std::uint8_t size_code(vq::m68k::InstructionSize size) {
  switch (size.kind) {
    case vq::m68k::SizeKind::Integer:
      return size.code;
    case vq::m68k::SizeKind::Float:
      return static_cast<std::uint8_t>(kSizeFloatBase + size.code);
    case vq::m68k::SizeKind::None:
      break;
  }
  return kSizeNone;
}

inline std::uint8_t size_code(const vq::m68k::DecodedInstruction& insn) {
  return size_code(insn.size);
}

// True when the operand combination is one that no assembler or compiler
// emits (a byte operation on an address register, a PC-relative destination
// that is written, ...), so the bytes are far more likely data than code.
bool is_data_like_insn(const vq::m68k::DecodedInstruction& insn);

// Decodes the instruction at bytes[0] (all of `bytes` belongs to the input)
// with the given processor and floating-point unit. Allocates nothing. In
// line, so that the record is built straight in the caller's slot.
inline vq::m68k::DecodedInstruction pack_decoded_insn(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t address,
                                                      vq::m68k::CpuModel cpu,
                                                      vq::m68k::FpuKind fpu) {
  vq::m68k::DecodedInstruction insn(vq::m68k::DecodedInstruction::ToBeFilled{});
  vq::m68k::decode_instruction_into(insn, bytes, address, cpu, fpu);
  return insn;
}

// The same without a floating-point unit: F-line words come back as data.
inline vq::m68k::DecodedInstruction decode_insn_without_fpu(std::span<const std::uint8_t> bytes,
                                                            std::uint32_t address,
                                                            vq::m68k::CpuModel cpu) {
  return pack_decoded_insn(bytes, address, cpu, vq::m68k::FpuKind::None);
}

// The length of an ORI, ANDI or EORI of a zero immediate to a data register
// (4 for the byte and word forms, 6 for the long form): an instruction that
// changes nothing, which data full of zero bytes decodes to.
std::optional<std::size_t> zero_immediate_logic_len(std::span<const std::uint8_t> bytes);

}  // namespace zuviz
