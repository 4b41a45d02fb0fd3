#include "vq/assembler/directives_files.hpp"

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/expansion.hpp"

namespace vq::assembler {

void expand_text_block(Assembler& a, std::string expansion, std::uint32_t start, std::uint32_t end, bool final_pass,
                       DiagnosticSink& sink) {
  const std::optional<std::string_view> stored = store_expansion_text(a, std::move(expansion), start, end, sink);
  if (!stored) return;
  const std::size_t before = sink.records.size();
  const std::vector<AsmStatement> statements = parse_generated_text(a, *stored, sink);
  run_generated_statements(a, *stored, statements, start, end, final_pass, sink);
  finish_expansion(a, start, end, sink);
  for (std::size_t k = before; k < sink.records.size(); ++k) {
    sink.records[k].start = start;
    sink.records[k].end = end;
  }
}

}  // namespace vq::assembler
