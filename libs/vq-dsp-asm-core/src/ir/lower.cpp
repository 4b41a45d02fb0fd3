#include <fmt/format.h>

#include "vq/dsp56k/names.hpp"
#include "vq/dsp_asm/ir.hpp"

namespace vq::dsp_asm {

namespace {

using Kind = DspMnemonicClass::Kind;
using Groups = std::span<const DspOperandGroup>;

std::unexpected<DspLowerError> bad(std::string detail) {
  return std::unexpected(DspLowerError::bad_operands(std::move(detail)));
}

// The operation's variant name: its instruction-set name, capitalised (Mpy).
std::string alu_debug_name(DspAluOp op) {
  const auto i = static_cast<std::size_t>(op);
  if (i >= dsp56k::kDspAluNames.size()) return "?";
  const std::string lower = dsp_lower(dsp56k::kDspAluNames[i]);
  return std::string(dsp56k::kDspAluNames[i].substr(0, 1)) + lower.substr(1);
}

// A control form takes one group at most.
DspLowered<std::span<const DspOperand>> single_group(const DspStmtInstruction& s) {
  if (s.groups.size() > 1) return bad(fmt::format("{} does not take whitespace-separated operand groups", s.mnemonic));
  if (s.groups.empty()) return std::span<const DspOperand>{};
  return std::span<const DspOperand>(s.groups.front());
}

DspLowered<std::span<const DspOperand>> operand_pair(const DspStmtInstruction& s, std::string_view name) {
  auto ops = single_group(s);
  if (!ops) return ops;
  if (ops->size() != 2) return bad(fmt::format("{} takes two operands", name));
  return ops;
}

DspIrInstruction control(DspIrKind kind, DspControlOperands operands) {
  DspIrInstruction ir;
  ir.kind = kind;
  ir.control = std::move(operands);
  return ir;
}

DspLowered<DspIrInstruction> lower_no_operands(const DspStmtInstruction& s, DspIrKind kind) {
  auto ops = single_group(s);
  if (!ops) return std::unexpected(ops.error());
  if (!ops->empty()) return bad(fmt::format("{} takes no operands", s.mnemonic));
  return control(kind, DspIrNoOperands{});
}

DspLowered<DspIrInstruction> lower_immediate_control(std::span<const DspOperand> ops, DspIrKind kind,
                                                     const DspPassResolver& resolver) {
  const auto value = lower_value_operand(ops[0], resolver);
  if (!value) return std::unexpected(value.error());
  const auto immediate = check_range(*value, 0xFF, "immediate");
  if (!immediate) return std::unexpected(immediate.error());
  const auto reg = lower_control_register(ops[1]);
  if (!reg) return std::unexpected(reg.error());
  return control(kind, DspIrImmediateControl{static_cast<std::uint8_t>(*immediate), *reg});
}

DspLowered<DspIrInstruction> lower_register_pair(std::span<const DspOperand> ops, DspIrKind kind) {
  const auto source = lower_register_operand(ops[0]);
  if (!source) return std::unexpected(source.error());
  const auto destination = lower_register_operand(ops[1]);
  if (!destination) return std::unexpected(destination.error());
  return control(kind, DspIrRegisterPair{*source, *destination});
}

DspLowered<DspIrInstruction> lower_control(const DspStmtInstruction& s, DspIrKind kind, const DspPassResolver& resolver) {
  if (static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(DspIrKind::Illegal)) return lower_no_operands(s, kind);
  switch (kind) {
    case DspIrKind::Andi:
    case DspIrKind::Ori: {
      const auto ops = operand_pair(s, s.mnemonic);
      if (!ops) return std::unexpected(ops.error());
      return lower_immediate_control(*ops, kind, resolver);
    }
    case DspIrKind::Div:
    case DspIrKind::Norm: {
      const auto ops = operand_pair(s, s.mnemonic);
      if (!ops) return std::unexpected(ops.error());
      return lower_register_pair(*ops, kind);
    }
    default:
      // PENDING: jumps, loops, MOVEC, MOVEM, MOVEP, LUA and the bit
      // instructions replace this refusal.
      return std::unexpected(DspLowerError::unsupported(s.mnemonic));
  }
}

bool is_acc_part(DspReg r, dsp56k::DspReg part) { return r.code == part; }

DspLowered<DspIrInstruction> lower_data_alu(const DspStmtInstruction& s, DspAluOp op) {
  if (s.groups.empty()) return bad(fmt::format("{} requires operands", s.mnemonic));
  const DspOperandGroup& first = s.groups.front();
  DspIrAluPart alu;
  alu.op = op;
  switch (first.size()) {
    case 1: {
      const auto dst = lower_register_operand(first[0]);
      if (!dst) return std::unexpected(dst.error());
      alu.dst = *dst;
      break;
    }
    case 2:
    case 3: {
      const auto src = lower_signed_register(first[0]);
      if (!src) return std::unexpected(src.error());
      alu.src1 = src->reg;
      alu.negate = src->negate;
      if (first.size() == 3) {
        const auto src2 = lower_register_operand(first[1]);
        if (!src2) return std::unexpected(src2.error());
        alu.src2 = *src2;
      }
      const auto dst = lower_register_operand(first.back());
      if (!dst) return std::unexpected(dst.error());
      alu.dst = *dst;
      break;
    }
    default: return bad(fmt::format("wrong operand count for {}", alu_debug_name(op)));
  }
  if (op == DspAluOp::And || op == DspAluOp::Or || op == DspAluOp::Eor) {
    if (is_acc_part(*alu.dst, dsp56k::DspReg::A1)) alu.dst = DspReg{dsp56k::DspReg::A, 0};
    if (is_acc_part(*alu.dst, dsp56k::DspReg::B1)) alu.dst = DspReg{dsp56k::DspReg::B, 0};
  }
  if (s.groups.size() > 1) {
    // PENDING: the parallel moves of the further groups replace this refusal.
    return std::unexpected(DspLowerError::unsupported(s.mnemonic));
  }
  DspIrInstruction ir;
  ir.kind = DspIrKind::Parallel;
  ir.alu = alu;
  return ir;
}

DspLowered<DspIrInstruction> lower_transfer(const DspStmtInstruction& s, DspCondition condition) {
  if (s.groups.size() > 2) return bad(fmt::format("{} takes `src,dst` and an optional `Rs,Rd`", s.mnemonic));
  if (s.groups.empty()) return bad(fmt::format("{} takes src,dst", s.mnemonic));
  for (const DspOperandGroup& g : s.groups) {
    if (g.size() != 2) return bad(fmt::format("{} takes two operands", s.mnemonic));
  }
  DspIrTransfer t;
  t.condition = condition;
  if (s.groups.size() == 2) {
    const auto source2 = lower_register_operand(s.groups[1][0]);
    if (!source2) return std::unexpected(source2.error());
    const auto destination2 = lower_register_operand(s.groups[1][1]);
    if (!destination2) return std::unexpected(destination2.error());
    t.source2 = *source2;
    t.destination2 = *destination2;
  }
  const auto source = lower_register_operand(s.groups[0][0]);
  if (!source) return std::unexpected(source.error());
  const auto destination = lower_register_operand(s.groups[0][1]);
  if (!destination) return std::unexpected(destination.error());
  t.source = *source;
  t.destination = *destination;
  return control(DspIrKind::Tcc, t);
}

bool is_swappable(DspAluOp op) {
  return op == DspAluOp::Mpy || op == DspAluOp::Mpyr || op == DspAluOp::Mac || op == DspAluOp::Macr;
}

DspLowered<std::vector<std::uint32_t>> encode(const DspIrInstruction& ir) {
  const auto record = dsp_ir_to_instruction(ir);
  if (!record) return std::unexpected(record.error());
  auto words = dsp56k::encode_dsp_instruction(*record);
  if (!words) return std::unexpected(DspLowerError::encoding(words.error()));
  return std::move(*words);
}

}  // namespace

DspLowered<DspIrInstruction> dsp_lower_instruction(const DspStmtInstruction& statement, const DspPassResolver& resolver,
                                                   bool operand_size_mode) {
  // The flag reaches the address choices through the resolver's short_ok;
  // the immediate moves read it directly.
  (void)operand_size_mode;
  const auto cls = classify_dsp_mnemonic(statement.mnemonic);
  if (!cls) return std::unexpected(DspLowerError::unknown_mnemonic(statement.mnemonic));
  switch (cls->kind) {
    case Kind::Control: return lower_control(statement, cls->id, resolver);
    case Kind::Jump:
      // PENDING: the jump forms replace this refusal.
      return std::unexpected(DspLowerError::unsupported(statement.mnemonic));
    case Kind::Transfer: return lower_transfer(statement, cls->condition);
    case Kind::DataAlu: break;
  }
  const auto op = dsp_alu_operation_of(statement.mnemonic);
  if (!op) return std::unexpected(DspLowerError::unknown_mnemonic(statement.mnemonic));
  if (*op == DspAluOp::Move) {
    // PENDING: the parallel moves replace this refusal.
    return std::unexpected(DspLowerError::unsupported(statement.mnemonic));
  }
  if ((*op == DspAluOp::And || *op == DspAluOp::Or) && statement.groups.size() == 1 &&
      statement.groups[0].size() == 2 && std::holds_alternative<DspOperandImmediate>(statement.groups[0][0]) &&
      lower_control_register(statement.groups[0][1])) {
    return lower_immediate_control(statement.groups[0], *op == DspAluOp::And ? DspIrKind::Andi : DspIrKind::Ori, resolver);
  }
  return lower_data_alu(statement, *op);
}

DspLowered<DspIrInstruction> dsp_lower_instruction_default(const DspStmtInstruction& statement,
                                                           const DspPassResolver& resolver) {
  return dsp_lower_instruction(statement, resolver, false);
}

DspLowered<std::vector<std::uint32_t>> dsp_lower_and_encode(const DspStmtInstruction& statement,
                                                            const DspPassResolver& resolver, bool operand_size_mode) {
  const auto ir = dsp_lower_instruction(statement, resolver, operand_size_mode);
  if (!ir) return std::unexpected(ir.error());
  auto words = encode(*ir);
  if (words || !ir->alu || !is_swappable(ir->alu->op) || !ir->alu->src1 || !ir->alu->src2) return words;
  DspIrInstruction swapped = *ir;
  std::swap(swapped.alu->src1, swapped.alu->src2);
  auto retry = encode(swapped);
  if (retry) return retry;
  return words;
}

DspLowered<std::vector<std::uint32_t>> dsp_lower_and_encode_default(const DspStmtInstruction& statement,
                                                                    const DspPassResolver& resolver) {
  return dsp_lower_and_encode(statement, resolver, false);
}

}  // namespace vq::dsp_asm
