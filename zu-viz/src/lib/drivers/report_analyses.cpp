#include "drivers/report_analyses.hpp"

#include <utility>

#include "pipeline/gfa_runtime_abi.hpp"
#include "pipeline/program_analysis.hpp"

namespace zuviz {

ReportAnalyses program_report_analyses() {
  ReportAnalyses analyses = base_report_analyses();
  analyses.analyse_program = [](ReportBytes file, const TosProgram& program) {
    ProgramAnalysis analysis = analyse_program_for_report(file, program);
    return ReportListing{.functions = std::move(analysis.functions), .cycles = std::move(analysis.cycles)};
  };
  analyses.detect_gfa_runtime_abi = [](ReportBytes file, const TosProgram& program) {
    return detect_gfa_runtime_abi(file, program);
  };
  return analyses;
}

}  // namespace zuviz
