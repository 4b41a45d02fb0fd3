// Values of expressions known while parsing: literals and the parser's
// string and numeric variables. Everything else is undetermined and left to
// the assembler.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {

struct EvalContext;

// Nested re-evaluations of '::' texts stop here, undetermined.
inline constexpr int kMaxSearchNesting = 16;

std::optional<std::int64_t> eval_expr_at_parse(AsmParser& parser, const ExprNode& expression,
                                               const EvalContext* context, DiagnosticSink& sink);

}  // namespace vq::assembler
