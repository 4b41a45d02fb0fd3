#include "vq/assembler/strexpr.hpp"

namespace vq::assembler {

// PENDING: the string-expression parser replaces this body; until then a
// string operand reads as empty, with one error.
StringValue parse_string_primary(AsmParser& parser, const EvalContext* context, DiagnosticSink& sink) {
  (void)context;
  const AsmToken& t = parser.current();
  push_asm_error(sink, DiagnosticCategory::None, parser.file_name, t.start, t.end,
                 "internal: parse_string_primary is not available yet");
  if (!parser.at_line_end()) parser.advance();
  return StringValue{};
}

}  // namespace vq::assembler
