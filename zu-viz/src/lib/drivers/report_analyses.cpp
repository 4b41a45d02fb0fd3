#include "drivers/report_analyses.hpp"

#include "core/dis_options.hpp"
#include "pipeline/listing_driver.hpp"

namespace zuviz {

ReportListing analyse_program_for_report(std::span<const std::uint8_t> file, const TosProgram& program) {
  ReportListing out;
  if (file.size() < kTosHeaderSize) return out;
  DisOptions options = default_dis_options();
  options.annotate_traps = false;
  options.annotate_stos = false;
  options.annotate_hw = false;
  options.annotate_vt52 = false;
  options.annotate_vdi = false;
  options.annotate_aes = false;
  options.annotate_embedded_executables = false;
  options.disasm_dsp = false;
  options.smart_labels = false;
  // A refused run still hands back what it recovered; its error is not the
  // report's to show.
  ListingResult result = disassemble_image_with(file, program, options, {});
  out.functions = std::move(result.functions);
  out.cycles.reserve(result.function_details.size());
  for (const FunctionDetail& detail : result.function_details) {
    out.cycles.push_back(
        CycleEntry{.address = detail.address, .name = detail.name, .cycles = detail.static_cycles_m68000});
  }
  return out;
}

ReportAnalyses program_report_analyses() {
  ReportAnalyses analyses = base_report_analyses();
  analyses.analyse_program = &analyse_program_for_report;
  return analyses;
}

}  // namespace zuviz
