/*
 * Turns the evaluated target of a branch into an address, a relocation or a failure, and holds a
 * few operand helpers for the same encoders. The caller evaluates the expression first and passes
 * both value and expression, since the value gives section and offset while the expression still
 * has the symbol's name. The current section decides between an address and a relocation. Nothing
 * here emits code: results are returned, and messages go to the sink or, for a failed target, into
 * the result.
 */
#include <fmt/format.h>

#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/tape.hpp"

// The integer encoders' branch encoding and operand routines replace this
// file; until they land these copies follow their rules, all but the
// exported-name case of a branch target in the current section.

namespace vq::assembler {

namespace {
using Cat = DiagnosticCategory;
using K = ExprValue::Kind;

// The tag alone identifies a section unless it is a named one; two named sections share the tag
// and differ by index.
bool in_current_section(const Assembler& a, SymbolSection s) {
  const SectionDest here = current_section_dest(a);
  return s.tag == here.kind && (s.tag != SymbolSection::kNamed || s.index == here.extra);
}
}  // namespace

ResolvedBranchTarget resolve_branch_target(const ExprValue& v, const ExprNode& e, const Assembler& a,
                                           const AsmSymbolTable& symbols, std::string_view scope, bool gas,
                                           bool dotted_l) {
  // PENDING: the branch encoder's resolver replaces this copy, which also
  // gives the exported-name case its relocation.
  ResolvedBranchTarget t;
  switch (v.kind) {
    case K::Int:
      t.kind = ResolvedBranchTarget::Kind::Address;
      // A plain number belongs to no section, and absolute tells the caller so; an address within
      // the current section leaves the flag unset.
      t.address = static_cast<std::uint32_t>(v.value);
      t.absolute = true;
      return t;
    case K::Error:
      t.kind = ResolvedBranchTarget::Kind::Failed;
      t.message = v.error;
      return t;
    case K::Float:
    case K::Pending:
      // Before the final pass the result goes back as constructed, with no message, because a
      // later pass may still settle the value.
      if (symbols.final_pass) {
        t.kind = ResolvedBranchTarget::Kind::Failed;
        t.message = "branch target expression does not evaluate to an address";
      }
      return t;
    case K::Reloc: break;
  }
  if (in_current_section(a, v.section)) {
    // In gas mode a global symbol keeps its relocation even when it lies in the current section; a
    // target without such a symbol falls through to a plain address.
    if (gas) {
      std::string name = reloc_symbol_name(e, symbols, scope, dotted_l);
      const AsmSymbol* s = name.empty() ? nullptr : find_symbol(symbols, name);
      if (s != nullptr && s->global) {
        t.kind = ResolvedBranchTarget::Kind::Relocation;
        // The relocation names the symbol, so its own value is taken out again: for foo+4 with foo
        // at 0x100, 0x104 - 0x100 leaves 4.
        t.addend = v.value - static_cast<std::int64_t>(s->value);
        t.symbol = std::move(name);
        t.section = v.section;
        return t;
      }
    }
    t.kind = ResolvedBranchTarget::Kind::Address;
    t.address = static_cast<std::uint32_t>(v.value);
    return t;
  }
  // The target lies in another section or is external, so its distance is not known here and is
  // left to a relocation.
  RelocTarget r = relocation_target(v.section, v.value, e, symbols, scope, dotted_l);
  t.kind = ResolvedBranchTarget::Kind::Relocation;
  t.symbol = std::move(r.symbol);
  t.section = v.section;
  t.addend = r.addend;
  t.undeclared = r.undeclared;
  return t;
}

// Returns the part of the expression to use as the target, or null when it is to be kept whole. It
// acts only in the final pass, since a label difference that is open earlier may still resolve.
const ExprNode* trailing_comment_target(const EvalContext& c, const ExprNode& e, DiagnosticSink& sink,
                                        std::string_view file) {
  // PENDING: the branch encoder's trim replaces this copy.
  if (!c.final_pass) return nullptr;
  const auto d = match_forward_label_difference(c, e);
  if (!d) return nullptr;
  // The message marks the right-hand part, the text that is dropped.
  push_asm_diagnostic(sink, Cat::ParserHeuristic, file, d->right_start, d->right_end,
                      "branch target expression does not evaluate past this point — interpreting the trailing "
                      "expression as a comment");
  return d->left;
}

std::uint8_t expect_data_register(const AsmOperand& o, EvalContext* c, DiagnosticSink& sink, std::string_view file) {
  // PENDING: the integer encoders' operand routines replace this copy.
  if (o.kind == OperandKind::DataReg) return o.reg;
  // A register alias arrives as an absolute operand with a value from 0 to 7. Without a context it
  // cannot be evaluated and is reported like any other wrong operand.
  if ((o.kind == OperandKind::AbsShort || o.kind == OperandKind::Absolute) && c != nullptr && o.expr) {
    const ExprValue v = eval_expr(*c, *o.expr);
    if (v.is(K::Int) && v.value >= 0 && v.value <= 7) return static_cast<std::uint8_t>(v.value);
  }
  push_asm_diagnostic(sink, Cat::EqurUnresolved, file, o.start, o.end, "expected data register Dn");
  return 0;
}

void report_implicit_extern(bool enabled, std::optional<std::string_view> name, DiagnosticSink& sink,
                            std::string_view file, std::uint32_t start, std::uint32_t end) {
  // PENDING: the integer encoders' operand routines replace this copy.
  if (!enabled || !name) return;
  push_asm_diagnostic_owned(
      sink, Cat::ImplicitExtern, file, start, end,
      fmt::format("'{}' is not declared in this file — taken as an external for the linker to resolve. If that "
                  "is a typo, this is where it went wrong; if it is deliberate, declare it with `xref {}`.",
                  *name, *name));
}

}  // namespace vq::assembler
