// The analyses of the program report as a run uses them: those of the
// layers below the report, and the listing run that recovers the functions.
#pragma once

#include "report/program_report_builder.hpp"

namespace zuviz {

struct DisOptions;

// With the run's options, the listing run is the one the same command line
// writes, so that the functions, their names and their cycle totals are
// those of that listing; without them, the report's fixed options.
ReportAnalyses program_report_analyses();
ReportAnalyses program_report_analyses(const DisOptions& run);

}  // namespace zuviz
