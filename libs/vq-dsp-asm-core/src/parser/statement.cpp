#include "vq/dsp_asm/statement.hpp"

namespace vq::dsp_asm {

std::vector<DspStatement> dsp_parse_source(std::string_view text, std::string_view source_name, DspDiagnosticSink& sink) {
  const std::vector<DspToken> tokens = dsp_tokenize(text, source_name, ';', sink);
  return dsp_parse_statement(tokens, source_name, sink);
}

std::vector<DspStatement> dsp_parse_statement(std::span<const DspToken> tokens, std::string_view source_name,
                                              DspDiagnosticSink& sink) {
  // PENDING: the statement parser replaces this refusal.
  (void)tokens;
  push_dsp_error(sink, source_name, 0, "internal: dsp_parse_statement is not available yet");
  return {};
}

}  // namespace vq::dsp_asm
