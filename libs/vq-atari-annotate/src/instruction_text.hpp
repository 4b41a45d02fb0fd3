// Small tests on decoded instructions that the annotators share. They compare
// mnemonics as upper-case text, as the decoder writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace vq::annotate {

inline const m68k::Operand& source_of(const m68k::DecodedInstruction& insn) { return insn.operands[0]; }
inline const m68k::Operand& destination_of(const m68k::DecodedInstruction& insn) { return insn.operands[1]; }

// A word that did not decode, or an instruction whose encoding runs past the
// bytes there are: nothing about it can be trusted.
inline bool not_modelled(const m68k::DecodedInstruction& insn) {
  return insn.status == m68k::kStatusNotInstruction || source_of(insn).is<m68k::RawWord>() ||
         destination_of(insn).is<m68k::RawWord>();
}

// Operation size in bytes for an integer byte, word or long size.
inline std::optional<std::uint32_t> integer_size_bytes(const m68k::DecodedInstruction& insn) {
  if (insn.size.kind != m68k::SizeKind::Integer) return std::nullopt;
  switch (insn.size.code) {
    case m68k::InstructionSize::kByte: return 1;
    case m68k::InstructionSize::kWord: return 2;
    case m68k::InstructionSize::kLong: return 4;
    default: return std::nullopt;
  }
}

// Word or long, the sizes a stack slot can have.
inline std::optional<std::uint32_t> word_or_long_bytes(const m68k::DecodedInstruction& insn) {
  auto n = integer_size_bytes(insn);
  if (n && *n >= 2) return n;
  return std::nullopt;
}

inline constexpr std::uint8_t kStackRegister = 7;

// The trap word of records ("gemdos") and the title of texts ("GEMDOS"):
// trap 1 is GEMDOS, 13 the BIOS, every other number the XBIOS.
inline std::string_view trap_word(std::uint8_t trap) {
  if (trap == 1) return "gemdos";
  if (trap == 13) return "bios";
  return "xbios";
}
inline std::string_view trap_title(std::uint8_t trap) {
  if (trap == 1) return "GEMDOS";
  if (trap == 13) return "BIOS";
  return "XBIOS";
}

}  // namespace vq::annotate
