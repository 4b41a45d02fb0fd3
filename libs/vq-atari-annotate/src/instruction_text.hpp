// Small tests on decoded instructions that the annotators share. What an
// instruction does they ask of the form table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/m68k/forms.hpp"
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

// MOVE: the source to the destination, between general operands or with SR,
// CCR or USP on one side; not MOVEA, MOVEQ or FMOVE.
inline bool is_move(const m68k::DecodedInstruction& insn) {
  const m68k::Operation op = m68k::operation_of(insn);
  return op == m68k::Operation::MoveSpecial ||
         (op == m68k::Operation::Move && m68k::class_facts(insn.mnemonic_class).effect == m68k::EffectKey::Move);
}
inline bool is_move_address(const m68k::DecodedInstruction& insn) {
  return m68k::class_facts(insn.mnemonic_class).effect == m68k::EffectKey::Movea;
}
inline bool is_move_quick(const m68k::DecodedInstruction& insn) {
  return m68k::class_facts(insn.mnemonic_class).effect == m68k::EffectKey::Moveq;
}
inline bool is_move_multiple(const m68k::DecodedInstruction& insn) {
  return m68k::class_facts(insn.mnemonic_class).effect == m68k::EffectKey::Movem;
}
inline bool is_load_address(const m68k::DecodedInstruction& insn) {
  return m68k::operation_of(insn) == m68k::Operation::LoadAddress;
}
inline bool is_push_address(const m68k::DecodedInstruction& insn) {
  return m68k::operation_of(insn) == m68k::Operation::PushAddress;
}
inline bool is_clear(const m68k::DecodedInstruction& insn) {
  return m68k::operation_of(insn) == m68k::Operation::Clear;
}
// MOVE, CLR, ST and SF: the destination receives a whole value the
// instruction names (MOVE's source, zero, all ones or all zeros); not the
// other Scc, whose value the condition codes decide.
inline bool puts_whole_value(const m68k::DecodedInstruction& insn) {
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  if (facts.effect == m68k::EffectKey::Move || m68k::clears_operand(facts)) return true;
  if (facts.effect != m68k::EffectKey::Set) return false;
  const auto condition = m68k::condition_of(insn);
  return condition == m68k::Condition::T || condition == m68k::Condition::F;
}
// LINK and UNLK.
inline bool is_frame(const m68k::DecodedInstruction& insn) {
  return m68k::class_facts(insn.mnemonic_class).effect == m68k::EffectKey::Frame;
}
// TRAP #n (not TRAPV or TRAPcc), and the Line-A call record the decoding
// front makes: the system's calls.
inline bool is_system_call(const m68k::DecodedInstruction& insn) {
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  if (facts.flow == m68k::FlowKind::Trap) return facts.condition == m68k::ConditionUse::None;
  // The decoder makes data words of the Line-A words; no row calls them.
  return insn.mnemonic_class == m68k::MnemonicClass::ALine;
}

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
