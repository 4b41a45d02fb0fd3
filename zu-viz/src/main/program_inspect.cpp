#include "main/program_inspect.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "drivers/report_analyses.hpp"
#include "input/cpx_header.hpp"
#include "input/sniff.hpp"
#include "input/tos_loader.hpp"
#include "main/inspect_request.hpp"
#include "main/program_run.hpp"
#include "main/run_settings.hpp"
#include "drivers/program_analysis.hpp"
#include "report/header_report.hpp"
#include "report/json_envelope.hpp"
#include "report/program_parts_json.hpp"
#include "report/program_report.hpp"
#include "report/program_view.hpp"
#include "stos/stos_inspect.hpp"
#include "stos/stos_packer_registry.hpp"
#include "vq/base/text.hpp"

namespace zuviz::cli {

namespace {

// The plain lines of a module's header before its report.
std::string cpx_header_text(const CpxHeader& header) {
  // The texts are the module's own bytes: shown escaped, as every outside name is.
  std::string out = fmt::format("=== CPX: {} [{}] ===\n", vq::escape_terminal_controls(header.title),
                                vq::escape_terminal_controls(header.cpx_id));
  for (const auto& [label, value] : cpx_header_rows(header)) {
    out += fmt::format("{:<14} {}\n", label, vq::escape_terminal_controls(value));
  }
  out += '\n';
  return out;
}

void report_on(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
               std::span<const std::uint8_t> file, const TosProgram& program, const CpxHeader* cpx,
               std::uint64_t input_bytes) {
  const InspectSelection selection = run_inspect_selection(cli, options);
  ReportAnalyses analyses = program_report_analyses(options);
  // The STOS identification asks the packer registry whether a program is
  // packed; only the tool links the packers, so the report library gets the
  // identification from here.
  analyses.identify_stos_image = [](ReportBytes image) {
    return identify_stos_image(image, stos_packer_registry_services());
  };
  analyses.render_stos_inspect_view = [](const StosIdentification& id) { return render_stos_inspect_view(id); };
  // The strings view reads the listing too: the strings are those it writes
  // as text, whether or not a relocation points at them.
  const bool listing_wanted = selection.regions || selection.strings_settings.has_value();
  std::optional<InspectListing> listed = inspect_regions_pass(file, program, listing_wanted, options);
  std::optional<std::vector<Region>> regions;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> text_items;
  if (listed) {
    regions = std::move(listed->regions);
    text_items = std::move(listed->text_items);
    // The listing made above serves the function and cycle reports as well:
    // it was made with the same options.
    analyses.analyse_program = [&listed](ReportBytes, const TosProgram&) { return listed->listing; };
    analyses.count_functions = [&listed](ReportBytes, const TosProgram&) {
      return ReportListingCount{.functions = listed->listing.functions.size(),
                                .cycle_model = listed->listing.cycle_model};
    };
  }
  const ProgramReport report = build_program_report(analyses, file, program, selection, regions, text_items);
  if (state.envelope) {
    nlohmann::json value = to_json_value(report);
    if (cpx) value["cpx"] = to_json_value(*cpx);
    push_value_summary(state.envelope, state.input_name, std::move(value));
    if (!state.output) return;
  }
  if (use_table_views(cli, state.style, *state.terminal)) {
    const ViewStyle style = view_style_of(state.style);
    const std::string view =
        cpx ? render_cpx_view(*cpx, analyses, report, file, program, selection, regions, style)
            : render_program_view(analyses, report, file, program, selection, regions, style);
    write_table_view(state, progress, input_bytes, view);
    return;
  }
  std::string text = cpx ? cpx_header_text(*cpx) : std::string();
  text += render_program_report_text(analyses, report, file, program, selection);
  write_output_text(state, progress, text);
}

}  // namespace

std::optional<InspectListing> inspect_regions_pass(std::span<const std::uint8_t> file, const TosProgram& program,
                                                   bool wanted, const DisOptions& options) {
  // A whole listing run is the price of the classified regions, so only the
  // views that read them pay it.
  if (!wanted) return std::nullopt;
  ListingResult run = report_listing_run(file, program, options);
  ProgramAnalysis analysis = analysis_of_listing(run);
  return InspectListing{.regions = std::move(run.regions),
                        .text_items = std::move(run.text_items),
                        .listing = ReportListing{.functions = std::move(analysis.functions),
                                                 .cycles = std::move(analysis.cycles),
                                                 .cycle_model = analysis.cycle_model}};
}

void run_program_inspect(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                         InputKind kind, std::span<const std::uint8_t> bytes) {
  const std::uint32_t base = cli.org.value_or(kDefaultLoadBase);
  switch (kind) {
    case InputKind::Tos: {
      auto program = parse_tos_program(bytes, base);
      if (!program) exit_with_loader_error(state, program.error());
      report_on(state, progress, cli, options, bytes, *program, nullptr, bytes.size());
      return;
    }
    case InputKind::Cpx: {
      auto header = parse_cpx_header(bytes);
      if (!header) exit_with_cpx_error(state, header.error());
      auto program = parse_tos_program(header->program, base);
      if (!program) exit_with_loader_error(state, program.error());
      program->kind = InputKind::Cpx;
      report_on(state, progress, cli, options, header->program, *program, &*header, bytes.size());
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
      report_on(state, progress, cli, options, file, program, nullptr, image.size());
      return;
    }
    default:
      exit_with_error(state, fmt::format("internal: {} is not a program or raw-image input", input_kind_name(kind)));
  }
}

}  // namespace zuviz::cli
