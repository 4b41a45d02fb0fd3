// MOVEM: a register list to or from memory, with its mask reversed for a
// -(An) destination, and two rewrites where they change nothing but the
// cost: one register as MOVE or MOVEA, and MOVEM.L (An)+ into one or two
// address registers as MOVEA.L (An)+ each.
#include <bit>

#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using vq::m68k::OperandShape;
using vq::m68k::SizeRule;
using namespace relax_rules;
using m68000::payload;
using m68000::pending_or_external;

constexpr EaModeMask kToMemory = 0x1F4;    // control alterable and -(An)
constexpr EaModeMask kFromMemory = 0x7EC;  // control and (An)+

bool is_register_side(const AsmOperand& o) {
  return o.kind == OK::DataReg || o.kind == OK::AddrReg || o.kind == OK::StackReg || o.kind == OK::RegList;
}

bool is_expression(const AsmOperand& o) {
  return (o.kind == OK::AbsShort || o.kind == OK::Absolute || o.kind == OK::Immediate) && o.expr;
}

// The operand as a register list, when it is one; an expression is a list
// only when the other side names no register.
std::optional<std::uint16_t> list_of(const AsmOperand& o, const AsmOperand& other, const EvalContext& c) {
  switch (o.kind) {
    case OK::DataReg: return static_cast<std::uint16_t>(1u << (o.reg & 7));
    case OK::AddrReg: return static_cast<std::uint16_t>(1u << ((o.reg & 7) + 8));
    case OK::RegList: return o.mask;
    default: break;
  }
  if (!is_expression(o) || is_register_side(other)) return std::nullopt;
  const ExprValue v = eval_expr(c, *o.expr);
  if (!v.is(K::Int)) return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v.value));
}

std::uint16_t reversed(std::uint16_t mask) {
  std::uint16_t out = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if ((mask >> i) & 1u) out = static_cast<std::uint16_t>(out | 1u << (15 - i));
  }
  return out;
}

void record_split_fixup(Assembler& a, const EvalContext& c, const AsmStatement& s, const ExprNode& e) {
  const std::optional<SymbolOffset> so = match_symbol_offset(c, e);
  if (!so) return;
  Fixup f = operand_fixup(a, s.start, s.end);
  f.relax_rule = &kMovemPostincSplit;
  f.rung = f.emitted_rung = f.ceil = f.fallback_rung = 1;
  f.floor = 0;
  f.addend = static_cast<std::uint32_t>(so->offset);
  if (so->kind == SymbolOffset::Kind::Global) {
    add_named_fixup(a, f, so->name);
  } else {
    add_local_named_fixup(a, f, c.scope, so->name, (c.features & eval_feature::kDottedL) != 0);
  }
}

}  // namespace

void encode_movem(const AsmStatement& s, bool rewrite, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                  DiagnosticSink& sink, std::string_view file) {
  using m68000::row_word;
  const auto& insn = payload(s);
  if (insn.operands.size() < 2) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "instruction requires 2 operands");
    return;
  }
  const AsmOperand& src = insn.operands[0];
  const AsmOperand& dst = insn.operands[1];
  const bool long_form = insn.size == 2;
  const std::optional<std::uint16_t> src_list = list_of(src, dst, c);
  const std::optional<std::uint16_t> dst_list = list_of(dst, src, c);
  const bool src_memory = !is_register_side(src);

  // 3. One register from memory: MOVE or MOVEA does the same. MOVEM.W into
  // a data register sign-extends into the whole register, MOVE.W does not:
  // a word-size data register stays MOVEM.
  const bool dst_register = dst.kind == OK::DataReg || dst.kind == OK::AddrReg || dst.kind == OK::StackReg;
  if (rewrite && src_memory && dst_register && (long_form || dst.kind != OK::DataReg)) {
    const std::uint16_t move = row_word("MOVE", OperandShape::Ea, long_form ? SizeRule::Long : SizeRule::Word);
    const std::uint16_t to = dst.kind == OK::DataReg ? static_cast<std::uint16_t>((dst.reg & 7) << 9)
                                                     : static_cast<std::uint16_t>(0x40 | (dst.kind == OK::StackReg ? 7 : dst.reg & 7) << 9);
    const EaField field = check_ea_mode(src, kFromMemory, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(move | to | field.bits()));
    emit_ea_extension(src, a, symbols, c, sink, file);
    return;
  }

  // 4. Two lists: the destination is then checked as the memory operand.
  if (src_list && dst_list) {
    push_asm_diagnostic(sink, Cat::EaMode, file, s.start, s.end,
                        "MOVEM requires a memory operand (one side must be an address, not a register)");
  }

  // 5. Registers to memory.
  if (src_list) {
    const std::uint16_t base = row_word("MOVEM", OperandShape::RegList, long_form ? SizeRule::Long : SizeRule::Word);
    const EaField field = check_ea_mode(dst, kToMemory, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(base | field.bits()));
    emit_word(a, dst.kind == OK::AddrPreDec ? reversed(*src_list) : *src_list);
    emit_ea_extension(dst, a, symbols, c, sink, file);
    return;
  }

  // 6. Memory to registers.
  const std::uint16_t base = row_word("MOVEM", OperandShape::Ea, long_form ? SizeRule::Long : SizeRule::Word);
  const bool split_allowed = (c.opt_flags & 0x2000) != 0 && long_form && src.kind == OK::AddrPostInc;
  if (dst_list && split_allowed && *dst_list != 0 && std::popcount(*dst_list) <= 2 && (*dst_list & 0xFF) == 0 &&
      (*dst_list & (1u << (8 + (src.reg & 7)))) == 0) {
    // MOVEA.L (An)+,Ai for each, in ascending order. A list that holds An
    // itself stays MOVEM: the moves would step An between them.
    const std::uint16_t movea = row_word("MOVEA", OperandShape::Ea, SizeRule::Long);
    for (unsigned i = 0; i < 8; ++i) {
      if ((*dst_list >> (8 + i)) & 1u) emit_word(a, static_cast<std::uint16_t>(movea | i << 9 | 3u << 3 | (src.reg & 7)));
    }
    return;
  }
  std::uint16_t mask = dst_list.value_or(0);
  if (!dst_list && split_allowed && !c.final_pass && is_expression(dst)) {
    const ExprValue v = eval_expr(c, *dst.expr);
    if (pending_or_external(v)) record_split_fixup(a, c, s, *dst.expr);
  }
  const EaField field = check_ea_mode(src, kFromMemory, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(base | field.bits()));
  emit_word(a, mask);
  emit_ea_extension(src, a, symbols, c, sink, file);
}

}  // namespace vq::assembler
