// The analyses of the program report as a run uses them: those of the
// layers below the report, and the listing run that recovers the functions.
#pragma once

#include "report/program_report_builder.hpp"

namespace zuviz {

struct DisOptions;

// With the run's options, the listing run decodes for the run's processor
// and FPU and names the processor as the run's listing does, so that the
// functions and their cycle totals are those of that listing; without
// them, for the defaults.
ReportAnalyses program_report_analyses();
ReportAnalyses program_report_analyses(const DisOptions& processor);

}  // namespace zuviz
