#include "vq/assembler/passes.hpp"

namespace vq::assembler {

bool run_passes(Assembler& a, DiagnosticSink& sink) {
  // PENDING: the pass driver replaces this report.
  push_diagnostic(sink, diag_error(DiagnosticCategory::None, a.source_name, 0, 0,
                                   "internal: run_passes is not available yet"));
  return false;
}

}  // namespace vq::assembler
