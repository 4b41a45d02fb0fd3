// The services statement execution calls that other parts of the assembler
// build; each body here is the least its definition allows until then.
#include <fmt/format.h>

#include "vq/assembler/execute.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {


void capture_checkpoint(Assembler& a, std::uint32_t, DiagnosticSink& sink) {
  // PENDING: the checkpoint capture of the incremental interface replaces
  // this report.
  report_not_available(sink, a.source_name, 0, 0, "capture_checkpoint");
}

}  // namespace vq::assembler
