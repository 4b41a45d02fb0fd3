// Directive arguments that must be constants (with a stated fallback and a
// warning), REPT counts, and the source text a run of statements covers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// The largest REPT count.
inline constexpr std::int64_t kMaxReptCount = 0x100000;

// The constant value, else `fallback`, reported (when `report`) as
// "{name} does not evaluate to a constant; using {fallback}" at the
// expression, at the sink's level for expr-fallback.
std::int64_t eval_or_default(const EvalContext& context, const ExprNode& expression, std::int64_t fallback,
                             std::string_view name, bool report, DiagnosticSink& sink, std::string_view source_name);

struct ReptCount {
  bool ok = false;
  std::int64_t count = 0;
};
// A constant is a count; anything else is none, reported when `report`.
ReptCount rept_count_value(const ExprValue& value, bool report, DiagnosticSink& sink, std::string_view source_name,
                           std::uint32_t start, std::uint32_t end);
// Negative counts are 0; past the largest count one error and 0.
std::int64_t clamp_rept_count(std::int64_t count, DiagnosticSink& sink, std::string_view source_name,
                              std::uint32_t start, std::uint32_t end);

// The alignment operand of .comm: its constant value when that is above 0,
// else 1 (no alignment), as the size operand beside it is read without a
// message.
std::uint32_t eval_comm_alignment(Assembler& a, bool final_pass, const ExprNode& expression);

// An LF and the text from the start of the first statement's line to the
// end of the n-th statement; empty for n 0 or a range that is not one.
std::string statements_source_text(std::span<const AsmStatement> statements, std::size_t n, std::string_view text);

}  // namespace vq::assembler
