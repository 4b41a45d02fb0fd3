#include "drivers/report_analyses.hpp"

#include <utility>

#include "core/dis_options.hpp"
#include "annotate/gfa_runtime_abi.hpp"
#include "drivers/program_analysis.hpp"

namespace zuviz {

ReportAnalyses program_report_analyses() { return program_report_analyses(plain_dis_options()); }

ReportAnalyses program_report_analyses(const DisOptions& run) {
  ReportAnalyses analyses = base_report_analyses();
  // The run's options whole: a routine the listing names after the call it
  // wraps (from the trap and call-site evidence) has that name in the
  // views too.
  analyses.analyse_program = [settings = run](ReportBytes file, const TosProgram& program) {
    ProgramAnalysis analysis = analyse_program_for_report(file, program, settings);
    return ReportListing{.functions = std::move(analysis.functions),
                         .cycles = std::move(analysis.cycles),
                         .cycle_model = analysis.cycle_model};
  };
  analyses.count_functions = [settings = run](ReportBytes file, const TosProgram& program) {
    return count_program_functions(file, program, settings);
  };
  analyses.detect_gfa_runtime_abi = [](ReportBytes file, const TosProgram& program) {
    return detect_gfa_runtime_abi(file, program);
  };
  return analyses;
}

}  // namespace zuviz
