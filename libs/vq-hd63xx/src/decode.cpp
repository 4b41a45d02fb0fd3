/*
 * Turns raw bytes into one instruction. The first byte selects a row in the opcode table, the
 * row's part class is tested against the part's features, and the row's addressing mode fixes both
 * the length and the way the following bytes become operands. Bad input comes back as an error
 * value that carries the numbers its message prints.
 */
#include <fmt/format.h>

#include <array>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {

// Table rows for undefined opcodes carry a class of their own, so they end in the default branch
// whatever the features are. The encoder's lookup uses the same test, which keeps both directions
// agreed on what a part has.
bool hd63_class_allowed(std::uint8_t part_class, Hd63PartFeatures features) {
  switch (part_class) {
    case kHd63ClassEveryPart:
      return true;
    case kHd63ClassBitOps:
      return features.bit_ops;
    case kHd63ClassSlp:
      return features.slp;
    case kHd63ClassXgdx:
      return features.xgdx;
    default:
      return false;
  }
}

std::uint8_t hd63_mode_length(Hd63Mode mode) {
  // Lengths count the opcode byte and are listed in the order of the Hd63Mode enumerators, so a
  // reordered or added mode has to be matched here. Imm16 has index 2 and gives 3: opcode, high
  // byte, low byte.
  static constexpr std::array<std::uint8_t, 9> kLength{1, 2, 3, 2, 3, 2, 2, 3, 3};
  const auto i = static_cast<std::size_t>(mode);
  return i < kLength.size() ? kLength[i] : 1;
}

std::string Hd63DecodeError::message() const {
  if (kind == Kind::UndefinedOpcode) return fmt::format("undefined opcode ${:02X} at ${:04X}", opcode, address);
  return fmt::format("truncated instruction at ${:04X}: needs {} bytes, {} available", address, needed, available);
}

std::expected<Hd63Instruction, Hd63DecodeError> hd63_decode(std::span<const std::uint8_t> bytes,
                                                            std::uint16_t address) {
  return hd63_decode_with(bytes, address, Hd63PartFeatures{});
}

std::expected<Hd63Instruction, Hd63DecodeError> hd63_decode_with(std::span<const std::uint8_t> bytes,
                                                                 std::uint16_t address, Hd63PartFeatures features) {
  using Err = Hd63DecodeError;
  if (bytes.empty()) return std::unexpected(Err{Err::Kind::Truncated, 0, address, 1, 0});
  const Hd63Opcode& entry = hd63_opcode_table()[bytes[0]];
  // Tested before the length, so an undefined opcode at the end of the input is reported as
  // undefined and not as truncated. An opcode that only other parts have gives the same error.
  if (!hd63_class_allowed(entry.part_class, features)) {
    return std::unexpected(Err{Err::Kind::UndefinedOpcode, bytes[0], address, 0, 0});
  }
  const std::uint8_t length = hd63_mode_length(entry.mode);
  // The error holds the full length, not the shortfall: $7E with one byte after it needs 3 and has
  // 2.
  if (bytes.size() < length) return std::unexpected(Err{Err::Kind::Truncated, 0, address, length, bytes.size()});

  Hd63Instruction insn;
  insn.address = address;
  insn.mode = entry.mode;
  insn.mnemonic = entry.mnemonic;
  insn.length = length;
  insn.cycles = entry.cycles;
  // Bytes past the instruction's length are never read; a missing operand byte counts as zero.
  const std::uint8_t b1 = length > 1 ? bytes[1] : 0;
  const std::uint8_t b2 = length > 2 ? bytes[2] : 0;
  // Operands are stored high byte first: $12 $34 gives $1234.
  const auto word = static_cast<std::uint16_t>(b1 << 8 | b2);
  switch (entry.mode) {
    case Hd63Mode::Inherent:
      break;
    case Hd63Mode::Imm8:
      insn.first = Hd63Operand::imm8(b1);
      break;
    case Hd63Mode::Imm16:
      insn.first = Hd63Operand::imm16(word);
      break;
    case Hd63Mode::Direct:
      insn.first = Hd63Operand::direct(b1);
      break;
    case Hd63Mode::Extended:
      insn.first = Hd63Operand::extended(word);
      break;
    case Hd63Mode::Indexed:
      insn.first = Hd63Operand::indexed(b1);
      break;
    case Hd63Mode::Relative:
      // The target wraps within the 16-bit address space.
      insn.first = Hd63Operand::relative(
          static_cast<std::uint16_t>(address + 2 + static_cast<std::int8_t>(b1)));
      break;
    case Hd63Mode::ImmDirect:
      insn.first = Hd63Operand::imm8(b1);
      insn.second = Hd63Operand::direct(b2);
      break;
    case Hd63Mode::ImmIndexed:
      insn.first = Hd63Operand::imm8(b1);
      insn.second = Hd63Operand::indexed(b2);
      break;
  }
  return insn;
}

}  // namespace vq::hd63xx
