#include "vq/assembler/parser.hpp"

namespace vq::assembler {

// PENDING: the label-field parser (labels, then the statement dispatch of the
// rest of the line) replaces this body; until then a text that holds any
// statement is refused whole with one error.
std::optional<AsmStatement> parse_label_field(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation) {
  (void)no_evaluation;
  const AsmToken& t = parser.current();
  push_asm_error(sink, DiagnosticCategory::None, parser.file_name, t.start, t.end,
                 "internal: parse_label_field is not available yet");
  while (parser.has_next()) parser.advance();
  return std::nullopt;
}

}  // namespace vq::assembler
