// DBcc Dn,label: the operation word and a 16-bit displacement from that
// displacement word. One form only, so no size choice and no layout
// fixup; a target this file cannot settle gets a PC-relative relocation,
// as a branch's does.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "encoder/m68000_forms.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/section.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using OK = OperandKind;
using R = BranchResolution::Kind;

// The names a source writes for a condition besides the decoder's (HS and
// LO, which the condition table knows, apart).
constexpr std::array<std::pair<std::string_view, unsigned>, 3> kOtherConditionNames{{
    {"RA", 1},
    {"NZ", 6},
    {"ZE", 7},
}};

// The condition of the letters after the leading DB; any other remainder
// is F, as DBRA's.
unsigned decrement_condition(std::string_view mnemonic) {
  while (mnemonic.starts_with("DB")) mnemonic.remove_prefix(2);
  for (const auto& [name, condition] : kOtherConditionNames) {
    if (mnemonic == name) return condition;
  }
  return vq::m68k::condition_named(mnemonic).value_or(1);
}

// The form table's name of the row: the decoder spells condition 1 DBRA,
// every other one as the condition table does.
std::string row_name(unsigned condition) {
  return condition == 1 ? std::string("DBRA") : fmt::format("DB{}", vq::m68k::condition_name(condition));
}

bool is_target_operand(const AsmOperand& o) {
  return (o.kind == OK::AbsShort || o.kind == OK::Absolute) && o.expr.has_value();
}

AsmReloc pc16_relocation(const AsmStatement& s, std::uint32_t offset, std::int64_t addend) {
  AsmReloc r;
  r.start = s.start;
  r.end = s.end;
  r.offset = offset;
  r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend));
  r.kind = AsmRelocKind::Pc16;
  return r;
}

}  // namespace

void encode_dbcc(const AsmStatement& s, std::string_view mnemonic, Assembler& a, EvalContext& c,
                 AsmSymbolTable& symbols, bool same_section_relocations, DiagnosticSink& sink, std::string_view file) {
  const auto& insn = m68000::payload(s);
  if (insn.operands.size() < 2) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "DBcc requires 2 operands");
    return;
  }
  const unsigned condition = decrement_condition(mnemonic);
  const std::uint8_t n = expect_data_register(insn.operands[0], &c, sink, file);
  const std::uint32_t start = section_address(a);

  // The target: a label or an expression; a register or memory operand
  // names no place to branch to.
  const AsmOperand& op = insn.operands[1];
  const ExprNode* target = nullptr;
  BranchResolution t;
  if (is_target_operand(op)) {
    target = &*op.expr;
    if (const ExprNode* left = trailing_comment_target(c, *target, sink, file)) target = left;
    const bool gas = (c.features & eval_feature::kGas) != 0;
    const bool dotted_l = (c.features & eval_feature::kDottedL) != 0;
    t = resolve_branch_target(eval_expr(c, *target), *target, a, symbols, c.scope, gas, dotted_l);
  } else {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "branch target must be a label or expression");
  }

  emit_word(a, static_cast<std::uint16_t>(m68000::row_word(row_name(condition)) | n));
  const std::uint32_t offset = section_offset(a);
  switch (t.kind) {
    case R::Address: {
      const std::int64_t d = static_cast<std::int64_t>(t.address) - (static_cast<std::int64_t>(start) + 2);
      check_word_branch_range(true, d, s.start, s.end, c.final_pass, sink, file);
      emit_word(a, static_cast<std::uint16_t>(static_cast<std::uint64_t>(d)));
      if (!same_section_relocations) return;
      // The options ask for a relocation on a PC-relative reference into
      // this section as well.
      const ExprValue again = eval_expr(c, *target);
      if (!m68000::in_current_section(c, again)) return;
      AsmReloc r = pc16_relocation(s, offset, t.address);
      r.section = RelocSection{again.section.tag, again.section.index, again.section.external};
      push_section_reloc(a, std::move(r));
      return;
    }
    case R::Relocation: {
      if (t.undeclared && t.symbol) report_implicit_extern(true, *t.symbol, sink, file, s.start, s.end);
      emit_word(a, 0);
      AsmReloc r = pc16_relocation(s, offset, t.addend);
      r.symbol = t.symbol;
      if (!r.symbol) r.section = RelocSection{t.section.tag, t.section.index, t.section.external};
      push_section_reloc(a, std::move(r));
      return;
    }
    case R::Failed:
      if (c.final_pass) push_asm_error_owned(sink, Cat::ExprError, file, s.start, s.end, t.message);
      emit_word(a, 0);
      return;
    case R::Unknown: emit_word(a, 0); return;
  }
}

}  // namespace vq::assembler
