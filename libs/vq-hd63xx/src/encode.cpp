/*
 * Turns a statement of mnemonic and operands into opcode and operand bytes, the reverse of
 * decoding. The operand kinds alone decide the wanted addressing mode, a scan of the defined
 * opcodes finds the row for that mnemonic, mode and part, and the mode of the row found decides
 * how operand values are laid out. Each step can fail with its own error kind, and the fields
 * filled in for that kind are the ones its message reads.
 */
#include "vq/hd63xx/encode.hpp"

#include <fmt/format.h>

#include <array>

namespace vq::hd63xx {
namespace {

using K = Hd63Operand::Kind;
using Err = Hd63EncodeError;

Err no_form(Hd63Mnemonic m) { return Err{.kind = Err::Kind::NoForm, .mnemonic = m}; }

// The mode that the operands ask for, or none when no mode takes them.
std::optional<Hd63Mode> wanted_mode(const Hd63Statement& s) {
  if (s.first.kind == K::None) {
    // A second operand without a first fits no mode.
    if (s.second.kind != K::None) return std::nullopt;
    return Hd63Mode::Inherent;
  }
  // An 8-bit immediate is the one first operand that may be followed by a second, as in AIM, OIM,
  // EIM and TIM, where it is the mask.
  if (s.first.kind == K::Imm8) {
    switch (s.second.kind) {
      case K::None:
        return Hd63Mode::Imm8;
      case K::Direct:
        return Hd63Mode::ImmDirect;
      case K::Indexed:
        return Hd63Mode::ImmIndexed;
      default:
        return std::nullopt;
    }
  }
  if (s.second.kind != K::None) return std::nullopt;
  switch (s.first.kind) {
    case K::Imm16:
      return Hd63Mode::Imm16;
    case K::Direct:
      return Hd63Mode::Direct;
    case K::Extended:
      return Hd63Mode::Extended;
    case K::Indexed:
      return Hd63Mode::Indexed;
    case K::Relative:
      return Hd63Mode::Relative;
    default:
      return std::nullopt;
  }
}

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

}  // namespace

std::string Hd63EncodeError::message() const {
  // Indexed by the numeric value of bit_op, so the order must follow that enumeration; a value
  // past the end prints as a question mark.
  static constexpr std::array<std::string_view, 4> kBitOps{"BCLR", "BSET", "BTGL", "BTST"};
  switch (kind) {
    case Kind::NoForm:
      return fmt::format("{} has no form with those operands", hd63_mnemonic_name(mnemonic));
    case Kind::NoModeOnPart:
      return fmt::format("{} has no {} form on this part", hd63_mnemonic_name(mnemonic), hd63_mode_name(mode));
    case Kind::BitOutOfRange: {
      const auto i = static_cast<std::size_t>(bit_op);
      return fmt::format("{} bit {} is outside 0-7", i < kBitOps.size() ? kBitOps[i] : "?", bit);
    }
    case Kind::BranchOutOfRange:
      return fmt::format("branch from ${:04X} to ${:04X} needs a displacement of {}, outside -128..=127", from,
                         target, displacement);
  }
  return {};
}

std::optional<Hd63Opcode> hd63_lookup_opcode(Hd63Mnemonic mnemonic, Hd63Mode mode, Hd63PartFeatures features) {
  // A linear scan in opcode order. No mnemonic and mode pair occurs twice in the table, so the
  // first hit is the only one. A row the part lacks is skipped and ends as an empty result.
  for (const Hd63Opcode& e : hd63_defined_opcodes()) {
    if (e.mnemonic == mnemonic && e.mode == mode && hd63_class_allowed(e.part_class, features)) return e;
  }
  return std::nullopt;
}

std::expected<Hd63Encoding, Hd63EncodeError> hd63_encode(const Hd63Statement& statement, std::uint16_t address) {
  return hd63_encode_with(statement, address, Hd63PartFeatures{});
}

std::expected<Hd63Encoding, Hd63EncodeError> hd63_encode_with(const Hd63Statement& s, std::uint16_t address,
                                                              Hd63PartFeatures features) {
  const std::optional<Hd63Mode> mode = wanted_mode(s);
  if (!mode) return std::unexpected(no_form(s.mnemonic));
  std::optional<Hd63Opcode> entry = hd63_lookup_opcode(s.mnemonic, *mode, features);
  // A branch written with an absolute target takes its relative form.
  if (!entry && *mode == Hd63Mode::Extended) entry = hd63_lookup_opcode(s.mnemonic, Hd63Mode::Relative, features);
  // Reports the mode the operands asked for, so a failed fallback still names Extended and not
  // Relative.
  if (!entry) return std::unexpected(Err{.kind = Err::Kind::NoModeOnPart, .mnemonic = s.mnemonic, .mode = *mode});

  // The length comes from the row found, not from the wanted mode: a branch written with an
  // absolute target takes 2 bytes, although Extended would take 3.
  Hd63Encoding out{.opcode = entry->opcode, .length = hd63_mode_length(entry->mode)};
  switch (entry->mode) {
    case Hd63Mode::Inherent:
      break;
    case Hd63Mode::Imm8:
    case Hd63Mode::Direct:
    case Hd63Mode::Indexed:
      // Only the low byte is emitted, so the value of an 8-bit operand has to lie in 0-255
      // already.
      out.extra1 = low(s.first.value);
      break;
    case Hd63Mode::Imm16:
    case Hd63Mode::Extended:
      // High byte first, as the decoder reads it: $1234 becomes $12, $34.
      out.extra1 = high(s.first.value);
      out.extra2 = low(s.first.value);
      break;
    case Hd63Mode::ImmDirect:
    case Hd63Mode::ImmIndexed:
      out.extra1 = low(s.first.value);
      out.extra2 = low(s.second.value);
      break;
    case Hd63Mode::Relative: {
      if (s.first.kind != K::Relative && s.first.kind != K::Extended) return std::unexpected(no_form(s.mnemonic));
      const std::uint16_t target = s.first.value;
      // Taken modulo the address space, as the decoder wraps its targets, so
      // that every target the decoder writes encodes again.
      const auto displacement = static_cast<std::int16_t>(static_cast<std::uint16_t>(target - (address + 2)));
      // From $1000 the reach is $0F82 to $1081, since the displacement counts from $1002.
      if (displacement < -128 || displacement > 127) {
        return std::unexpected(Err{.kind = Err::Kind::BranchOutOfRange,
                                   .from = address,
                                   .target = target,
                                   .displacement = displacement});
      }
      out.extra1 = static_cast<std::uint8_t>(displacement);
      break;
    }
  }
  return out;
}

}  // namespace vq::hd63xx
