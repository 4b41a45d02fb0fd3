#include "main/program_inspect.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "drivers/report_analyses.hpp"
#include "input/cpx_header.hpp"
#include "input/sniff.hpp"
#include "input/tos_loader.hpp"
#include "main/inspect_selection.hpp"
#include "main/program_run.hpp"
#include "main/run_settings.hpp"
#include "report/header_report.hpp"
#include "report/program_parts_json.hpp"
#include "report/program_report.hpp"
#include "report/json_envelope.hpp"

namespace zuviz::cli {

namespace {

void report_on(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
               std::span<const std::uint8_t> file, const TosProgram& program,
               const CpxHeader* cpx = nullptr) {
  const InspectSelection selection = run_inspect_selection(cli, options);
  const ReportAnalyses analyses = program_report_analyses();
  const ProgramReport report = build_program_report(analyses, file, program, selection, std::nullopt);
  if (state.envelope) {
    nlohmann::json record = to_json_value(report);
    // A module's record carries its CPX header beside the program's report.
    if (cpx != nullptr) record["cpx"] = to_json_value(*cpx);
    push_inspect_summary(*state.envelope, state.input_name, summary_value_from_report(std::move(record)));
  }
  if (state.envelope && !state.output) return;
  // PENDING: the CPX header lines of the run driver go before a module's
  // report, and the styled views take the place of this text when colour
  // applies to standard output, once those views are drawn.
  write_output_text(state, progress, render_program_report_text(analyses, report, file, program, selection));
}

}  // namespace

void run_program_inspect(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                         InputKind kind, std::span<const std::uint8_t> bytes) {
  const std::uint32_t base = cli.org.value_or(kDefaultLoadBase);
  switch (kind) {
    case InputKind::Tos: {
      auto program = parse_tos_program(bytes, base);
      if (!program) exit_with_loader_error(state, program.error());
      report_on(state, progress, cli, options, bytes, *program);
      return;
    }
    case InputKind::Cpx: {
      auto header = parse_cpx_header(bytes);
      if (!header) exit_with_cpx_error(state, header.error());
      auto program = parse_tos_program(header->program, base);
      if (!program) exit_with_loader_error(state, program.error());
      program->kind = InputKind::Cpx;
      report_on(state, progress, cli, options, header->program, *program, &*header);
      return;
    }
    case InputKind::Raw: {
      const RawWindow window = place_raw_window(
          bytes.size(), cli.offset, cli.len ? std::optional<std::uint64_t>(*cli.len) : std::nullopt, cli.org.value_or(0));
      if (window.refusal) exit_with_message(state, *window.refusal);
      const auto image = bytes.subspan(static_cast<std::size_t>(window.offset),
                                       static_cast<std::size_t>(window.end - window.offset));
      const TosProgram program = raw_image_program(window.address, static_cast<std::uint32_t>(image.size()));
      // Offsets of the report count from behind a zeroed header, as for an
      // executable.
      std::vector<std::uint8_t> file(kTosHeaderSize, 0);
      file.insert(file.end(), image.begin(), image.end());
      report_on(state, progress, cli, options, file, program);
      return;
    }
    default:
      exit_with_error(state, fmt::format("internal: {} is not a program or raw-image input", input_kind_name(kind)));
  }
}

}  // namespace zuviz::cli
