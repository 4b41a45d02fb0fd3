// String expressions: operands that stand for text, computed at once from
// the parser's string and numeric variables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

// The assembler's evaluation context; the front end only passes it on.
struct EvalContext;

StringValue parse_string_primary(AsmParser& parser, const EvalContext* context, DiagnosticSink& sink);

}  // namespace vq::assembler
