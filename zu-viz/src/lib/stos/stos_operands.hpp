// Operand and instruction tests that the STOS code walks share: which
// register an operand names, and how, and what the form table says of the
// jumps, calls and exchanges they look for.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/m68k/forms.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz::stos_operands {

// The argument stack pointer of compiled STOS code.
inline constexpr std::uint8_t kA6 = 6;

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

// A jump or a call through an effective address (JMP, JSR), as against
// one by a displacement (BRA, BSR).
inline bool jumps_through_address(const vq::m68k::DecodedInstruction& insn) {
  if (vq::m68k::flow_of(insn.mnemonic_class) != vq::m68k::FlowKind::Jump) return false;
  const vq::m68k::InstructionForm* form = vq::m68k::form_of(insn);
  return form != nullptr && form->operands[0] == vq::m68k::OperandShape::Ea;
}
inline bool calls_through_address(const vq::m68k::DecodedInstruction& insn) {
  if (vq::m68k::flow_of(insn.mnemonic_class) != vq::m68k::FlowKind::Call) return false;
  const vq::m68k::InstructionForm* form = vq::m68k::form_of(insn);
  return form != nullptr && form->operands[0] == vq::m68k::OperandShape::Ea;
}
inline bool calls(const vq::m68k::DecodedInstruction& insn) {
  return vq::m68k::flow_of(insn.mnemonic_class) == vq::m68k::FlowKind::Call;
}

// EXG: both of its registers are written.
inline bool exchanges(const vq::m68k::DecodedInstruction& insn) {
  return vq::m68k::class_facts(insn).roles == vq::m68k::OperandRoles::Exchange;
}

inline bool is_pre_decrement(const vq::m68k::Operand& op, std::uint8_t n) {
  const auto* a = op.get<vq::m68k::AddrPreDec>();
  return a != nullptr && a->reg == n;
}

// The absolute long address that a LEA abs.L,An loads: how compiled code
// takes the address of a variable slot.
inline std::optional<std::uint32_t> lea_absolute_into(const vq::m68k::DecodedInstruction& insn, std::uint8_t n) {
  if (vq::m68k::class_facts(insn).effect != vq::m68k::EffectKey::Lea || !is_address_register(insn.operands[1], n)) {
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
