/*
 * Runs the listing pipeline for the program report and cuts its result down to the function list,
 * the cycle rows and the text. A full analysis takes a complete listing run and then moves the
 * parts out of it, while the count asks the pipeline for its routine count alone. Both paths turn
 * annotation records off, refuse input shorter than the program header, and fall back to the 68000
 * when the run names no timed model.
 */
#include "drivers/program_analysis.hpp"

#include <algorithm>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "drivers/listing_driver.hpp"
#include "pipeline/pipeline.hpp"

namespace zuviz {

ProgramAnalysis analyse_program_for_report(std::span<const std::uint8_t> file,
                                           const TosProgram& program) {
  return analyse_program_for_report(file, program, plain_dis_options());
}

ListingResult report_listing_run(std::span<const std::uint8_t> file, const TosProgram& program,
                                 const DisOptions& run) {
  // The report reads the functions and their cycles, never the annotation
  // records: a program of system calls would keep a record every two bytes.
  RunSwitches switches;
  // Has to be set before the run starts, since the switches go to the pipeline by reference. They
  // are local, so the setting ends with this call.
  switches.annotation_records_unread = true;
  return disassemble_image_with(file, program, run, {}, {}, pipeline_with_services(default_pipeline_services()),
                                switches);
}

ProgramAnalysis analysis_of_listing(ListingResult& result) {
  ProgramAnalysis analysis;
  // The number becomes an enumerator only when it lies below the count of timed models. Otherwise
  // the default 68000 stays, so the rows below still have a model to be totalled on.
  if (result.cycle_model && *result.cycle_model < kTimedCpuModels) {
    analysis.cycle_model = static_cast<vq::m68k::CpuModel>(*result.cycle_model);
  }
  analysis.functions = std::move(result.functions);
  // Needs the model settled above, because it picks the total each row carries. The moves leave
  // `result` without its functions, details and text.
  analysis.cycles = program_report_rows(std::move(result.function_details), analysis.cycle_model);
  analysis.listing_text = std::move(result.text);
  return analysis;
}

ReportListingCount count_program_functions(std::span<const std::uint8_t> file, const TosProgram& program,
                                           const DisOptions& run) {
  if (file.size() < kTosHeaderSize) return {};
  // The program as the listing driver hands it to its runs.
  const UserNamedProgram named = with_user_names(program, run);
  RunSwitches switches;
  switches.annotation_records_unread = true;
  const ListingRoutineCount count = count_listing_routines(file, named.used(program), run, named.label_addresses,
                                                           switches, default_pipeline_services());
  ReportListingCount made{.functions = count.functions};
  if (count.cycle_model && *count.cycle_model < kTimedCpuModels) {
    made.cycle_model = static_cast<vq::m68k::CpuModel>(*count.cycle_model);
  }
  return made;
}

ProgramAnalysis analyse_program_for_report(std::span<const std::uint8_t> file,
                                           const TosProgram& program, const DisOptions& run) {
  // The listing run expects at least a whole header, so this test comes before it.
  if (file.size() < kTosHeaderSize) return {};
  ListingResult result = report_listing_run(file, program, run);
  return analysis_of_listing(result);
}

std::expected<std::string, DisError> report_listing_text(std::span<const std::uint8_t> file,
                                                         const DisOptions& options) {
  // The origin is the one option read here: it sets the load address, and the analysis below runs
  // without `options`.
  auto program = parse_tos_program(file, options.org.value_or(kDefaultLoadBase));
  if (!program) return std::unexpected(std::move(program.error()));
  return analyse_program_for_report(file, *program).listing_text;
}

std::vector<CycleEntry> program_report_rows(std::vector<FunctionDetail> details, vq::m68k::CpuModel model) {
  const auto index = static_cast<std::size_t>(model);
  std::vector<CycleEntry> rows;
  rows.reserve(details.size());
  for (auto& detail : details) {
    // The priced totals, as the listing's cycle comments add up.
    const std::uint32_t cycles =
        index < detail.static_cycles.size() ? detail.static_cycles[index] : detail.static_cycles_m68000;
    rows.push_back(CycleEntry{detail.address, std::move(detail.name), cycles});
  }
  return rows;
}

}  // namespace zuviz
