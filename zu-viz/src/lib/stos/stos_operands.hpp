// Operand and mnemonic tests that the STOS code walks share: which register
// an operand names, and how, and a mnemonic without its size suffix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace zuviz::stos_operands {

// The argument stack pointer of compiled STOS code.
inline constexpr std::uint8_t kA6 = 6;

// The mnemonic up to its first '.' (MOVE for MOVE.L).
inline std::string_view mnemonic_base(const vq::m68k::DecodedInstruction& insn) {
  const std::string_view text = insn.mnemonic;
  return text.substr(0, text.find('.'));
}

inline bool is_data_register(const vq::m68k::Operand& op, std::uint8_t n) {
  const auto* d = op.get<vq::m68k::DataReg>();
  return d != nullptr && d->reg == n;
}

inline bool is_address_register(const vq::m68k::Operand& op, std::uint8_t n) {
  const auto* a = op.get<vq::m68k::AddrReg>();
  return a != nullptr && a->reg == n;
}

inline bool is_indirect(const vq::m68k::Operand& op, std::uint8_t n) {
  const auto* a = op.get<vq::m68k::AddrInd>();
  return a != nullptr && a->reg == n;
}

inline bool is_post_increment(const vq::m68k::Operand& op, std::uint8_t n) {
  const auto* a = op.get<vq::m68k::AddrPostInc>();
  return a != nullptr && a->reg == n;
}

inline bool is_pre_decrement(const vq::m68k::Operand& op, std::uint8_t n) {
  const auto* a = op.get<vq::m68k::AddrPreDec>();
  return a != nullptr && a->reg == n;
}

// The absolute long address that a LEA abs.L,An loads: how compiled code
// takes the address of a variable slot.
inline std::optional<std::uint32_t> lea_absolute_into(const vq::m68k::DecodedInstruction& insn, std::uint8_t n) {
  if (insn.mnemonic_class != vq::m68k::MnemonicClass::Lea || !is_address_register(insn.operands[1], n)) {
    return std::nullopt;
  }
  const auto* abs = insn.operands[0].get<vq::m68k::AbsLong>();
  if (abs == nullptr) return std::nullopt;
  return abs->addr;
}

// (A6)+ and -(A6): a pop from and a push onto the argument stack.
inline bool is_a6_pop(const vq::m68k::Operand& op) { return is_post_increment(op, kA6); }
inline bool is_a6_push_target(const vq::m68k::Operand& op) { return is_pre_decrement(op, kA6); }

}  // namespace zuviz::stos_operands
