// Stand-ins for the line intake and the frontier assembly of the
// incremental mode, which the line-by-line assembly builds. Each records
// its error in the record's error list, the mode's one report channel; an
// assembler with errors takes no more lines.
#include "vq/assembler/incremental.hpp"

namespace vq::assembler {

namespace {

void not_available(IncrementalAssembler& inc, std::string_view service) {
  inc.errors.push_back(diag_error_owned(DiagnosticCategory::None, inc.assembler.source_name, 0, 0,
                                        std::string("internal: ") + std::string(service) + " is not available yet"));
}

}  // namespace

void feed_source_line(IncrementalAssembler& inc, std::string_view, bool) {
  // PENDING: the line-by-line assembly replaces this stand-in.
  not_available(inc, "feed_source_line");
}

AssemblerCheckpoint assemble_frontier(IncrementalAssembler& inc) {
  // PENDING: the frontier assembly of the line-by-line mode replaces this
  // stand-in.
  not_available(inc, "assemble_frontier");
  return {};
}

AssemblerCheckpoint current_frontier_result(IncrementalAssembler& inc) {
  // PENDING: the frontier assembly of the line-by-line mode replaces this
  // stand-in.
  not_available(inc, "current_frontier_result");
  return {};
}

}  // namespace vq::assembler
