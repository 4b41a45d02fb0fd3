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

bool is_acc_part(DspReg r, dsp56k::DspReg part) { return r.code == part; }

DspLowered<DspIrInstruction> lower_data_alu(const DspStmtInstruction& s, DspAluOp op, const DspPassResolver& resolver,
                                            bool operand_size_mode) {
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
  const auto moves = lower_parallel_moves(std::span(s.groups).subspan(1), resolver, operand_size_mode);
  if (!moves) return std::unexpected(moves.error());
  DspIrInstruction ir;
  ir.kind = DspIrKind::Parallel;
  ir.alu = alu;
  ir.moves = moves->moves;
  ir.move_count = moves->count;
  ir.immediate_size = moves->immediate_size;
  return ir;
}

bool is_memory_in(const DspOperand& o, DspAsmSpace space) {
  const auto* m = std::get_if<DspOperandMemory>(&o);
  return m != nullptr && m->space == space;
}

bool names_control_register(const DspOperand& o) {
  const auto* r = std::get_if<DspOperandRegister>(&o);
  if (r == nullptr) return false;
  const auto reg = parse_dsp_register(r->name);
  return reg && is_dsp_control_register(*reg);
}

DspLowered<DspIrInstruction> lower_move(const DspStmtInstruction& s, const DspPassResolver& resolver,
                                        bool operand_size_mode) {
  if (s.groups.empty()) return bad("move requires operands");
  if (s.groups.size() == 1 && s.groups[0].size() == 2) {
    const DspOperandGroup& g = s.groups[0];
    if (names_control_register(g[0]) || names_control_register(g[1])) return lower_movec(s, resolver);
    if (is_memory_in(g[0], DspAsmSpace::P) || is_memory_in(g[1], DspAsmSpace::P)) return lower_movem(s, resolver);
  }
  const auto moves = lower_parallel_moves(s.groups, resolver, operand_size_mode);
  if (!moves) return std::unexpected(moves.error());
  DspIrInstruction ir;
  ir.kind = DspIrKind::Parallel;
  ir.alu = DspIrAluPart{DspAluOp::Move, false, std::nullopt, std::nullopt, std::nullopt};
  ir.moves = moves->moves;
  ir.move_count = moves->count;
  ir.immediate_size = moves->immediate_size;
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
  DspIrInstruction ir;
  ir.kind = DspIrKind::Tcc;
  ir.control = t;
  return ir;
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
  const auto cls = classify_dsp_mnemonic(statement.mnemonic);
  if (!cls) return std::unexpected(DspLowerError::unknown_mnemonic(statement.mnemonic));
  switch (cls->kind) {
    case Kind::Control:
    case Kind::Jump: return lower_control_instruction(statement, *cls, resolver);
    case Kind::Transfer: return lower_transfer(statement, cls->condition);
    case Kind::DataAlu: break;
  }
  const auto op = dsp_alu_operation_of(statement.mnemonic);
  if (!op) return std::unexpected(DspLowerError::unknown_mnemonic(statement.mnemonic));
  if (*op == DspAluOp::Move) return lower_move(statement, resolver, operand_size_mode);
  if ((*op == DspAluOp::And || *op == DspAluOp::Or) && statement.groups.size() == 1 &&
      statement.groups[0].size() == 2 && std::holds_alternative<DspOperandImmediate>(statement.groups[0][0]) &&
      lower_control_register(statement.groups[0][1])) {
    return lower_immediate_control(statement.groups[0], *op == DspAluOp::And ? DspIrKind::Andi : DspIrKind::Ori, resolver);
  }
  return lower_data_alu(statement, *op, resolver, operand_size_mode);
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
