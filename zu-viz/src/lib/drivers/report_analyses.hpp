// The analyses of the program report as a run uses them: those of the
// layers below the report, and the listing run that recovers the functions.
#pragma once

#include "report/program_report_builder.hpp"

namespace zuviz {

ReportAnalyses program_report_analyses();

}  // namespace zuviz
