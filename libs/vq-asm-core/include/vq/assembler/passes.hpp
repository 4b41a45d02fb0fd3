// The pass driver: attempts of a first pass and the layout driver over one
// `Assembler`, until the result settles.
#pragma once

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"

namespace vq::assembler {

// True when the last attempt's layout driver reported success; the sink
// keeps what it held on entry and gains the last attempt's diagnostics.
bool run_passes(Assembler& a, DiagnosticSink& sink);

}  // namespace vq::assembler
