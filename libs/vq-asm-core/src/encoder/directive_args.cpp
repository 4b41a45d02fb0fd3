/*
 * Turns evaluated directive arguments into usable numbers and cuts the source text of a statement
 * block. Whatever does not evaluate to a suitable integer is replaced by a fixed result: the
 * caller's fallback, an unknown or zero count, or an alignment of 1. Where `report` exists it
 * decides whether the failure is also diagnosed, so a caller can evaluate quietly. None of the
 * functions keeps state between calls.
 */
#include "vq/assembler/directive_args.hpp"

#include <fmt/format.h>

#include <limits>

#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/expr_eval.hpp"

namespace vq::assembler {

namespace {

// Refuses an offset inside a UTF-8 sequence: continuation bytes have the top bits 10, so in the
// pair C3 A9 offset 1 fails. The end of the text is accepted.
bool on_boundary(std::string_view text, std::size_t offset) {
  return offset <= text.size() && (offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

}  // namespace

std::int64_t eval_or_default(const EvalContext& context, const ExprNode& expression, std::int64_t fallback,
                             std::string_view name, bool report, DiagnosticSink& sink, std::string_view source_name) {
  const ExprValue v = eval_expr(context, expression);
  if (v.is(ExprValue::Kind::Int)) return v.value;
  if (report) {
    push_asm_diagnostic_owned(sink, DiagnosticCategory::ExprFallback, source_name, expression.start, expression.end,
                              fmt::format("{} does not evaluate to a constant; using {}", name, fallback));
  }
  return fallback;
}

ReptCount rept_count_value(const ExprValue& value, bool report, DiagnosticSink& sink, std::string_view source_name,
                           std::uint32_t start, std::uint32_t end) {
  if (value.is(ExprValue::Kind::Int)) return {true, value.value};
  if (report) {
    if (value.is(ExprValue::Kind::Error)) {
      push_diagnostic(sink, diag_error(DiagnosticCategory::ExprError, source_name, start, end, value.error));
    } else {
      push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, source_name, start, end,
                                       "forward REPT count must resolve to an absolute integer"));
    }
  }
  return {};
}

// A negative count becomes 0 without a message, one above the limit becomes 0 with an error.
std::int64_t clamp_rept_count(std::int64_t count, DiagnosticSink& sink, std::string_view source_name,
                              std::uint32_t start, std::uint32_t end) {
  if (count <= kMaxReptCount) return count < 0 ? 0 : count;
  push_diagnostic(sink, diag_error(DiagnosticCategory::MacroError, source_name, start, end, "REPT count too large"));
  return 0;
}

std::uint32_t eval_comm_alignment(Assembler& a, bool final_pass, const ExprNode& expression) {
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), expression);
  if (!v.is(ExprValue::Kind::Int) || v.value <= 0 || v.value > std::numeric_limits<std::uint32_t>::max()) return 1;
  return static_cast<std::uint32_t>(v.value);
}

std::string statements_source_text(std::span<const AsmStatement> statements, std::size_t n, std::string_view text) {
  if (n == 0 || statements.empty()) return {};
  std::size_t from = statements.front().start;
  // A lone carriage return ends a line for the scanner too: a line feed
  // alone as the mark would take a body of such a text back over the line
  // that holds its block statement.
  if (on_boundary(text, from)) {
    while (from > 0 && text[from - 1] != '\n' && text[from - 1] != '\r') --from;
  }
  // `n` may exceed the number of statements; the last one then sets the end.
  const std::size_t to = statements[std::min(n, statements.size()) - 1].end;
  if (!on_boundary(text, from) || !on_boundary(text, to) || from > to) return {};
  // The text starts with a line feed of its own, ahead of the first copied line.
  std::string out = "\n";
  out.append(text.substr(from, to - from));
  return out;
}

}  // namespace vq::assembler
