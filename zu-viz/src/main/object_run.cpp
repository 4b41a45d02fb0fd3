#include "main/object_run.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/inspect_request.hpp"
#include "objects/archive_listing.hpp"
#include "objects/elf_report.hpp"
#include "objects/object_inspect.hpp"
#include "objects/object_listing.hpp"
#include "objects/object_loaders.hpp"
#include "objects/object_normalise.hpp"
#include "objects/object_products.hpp"
#include "objects/object_unlisted.hpp"
#include "objects/object_view.hpp"
#include "report/archive_report.hpp"
#include "report/archive_view.hpp"
#include "report/json_envelope.hpp"

namespace zuviz::cli {
namespace {

// A drawn view that waits for the road's closing line.
using HeldView = std::optional<std::string>;

// The road's closing line, then the held view after one empty line.
void close_inspect(RunState& state, ProgressReporter& progress, std::uint64_t bytes, const HeldView& view) {
  close_road(progress, "Inspected", bytes);
  if (view) write_stdout_or_exit(*state.terminal, StdoutWrite::Text, "\n" + *view);
}

// The inspect output rules: with the envelope, the record is in it already
// and `for_file` goes to `-o` only; else the drawn view for a terminal, held
// back for `close_inspect` once the stage is finished with the input's byte
// count; else the text report.
template <typename ForFile, typename MakeText, typename MakeView>
HeldView deliver_inspect(RunState& state, ProgressReporter& progress, const Cli& cli, std::uint64_t input_bytes,
                         ForFile for_file, MakeText make_text, MakeView make_view) {
  if (state.envelope) {
    if (state.output) write_output_text(state, progress, for_file());
    return std::nullopt;
  }
  if (use_table_views(cli, state.style, *state.terminal)) {
    progress_finish_bytes(progress, input_bytes);
    return make_view();
  }
  write_output_text(state, progress, make_text());
  return std::nullopt;
}

// The drawn tables of one object, from its report, under the given format
// label.
std::string object_view(const RunState& state, const InspectSelection& selection, const vq::link::ObjectFile& object,
                        const vq::link::ObjectRows& rows, ElfReport parts, std::string_view format_label) {
  // The routine table is drawn in every view (the summary counts it); the
  // cycle table only when asked for.
  const ObjectViewFacts facts{
      .format_name = format_label,
      .type_code = object.e_type,
      .entry = object.entry,
      .functions = parts.functions ? std::move(parts.functions) : object_function_rows(object),
      .cycles = parts.cycles || !selection.cycles ? std::move(parts.cycles) : object_cycle_rows(object, selection),
      .cycle_model = parts.cycle_model,
      .strings = std::move(parts.strings),
      .cpu = std::move(parts.cpu)};
  return inspect_object_view(facts, selection, rows, view_style_of(state.style));
}

HeldView inspect_object(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                        MemberObjectKind kind, const vq::link::ObjectFile& object, std::uint64_t input_bytes) {
  const InspectSelection selection = run_inspect_selection(cli, options);
  const vq::link::ObjectRows rows = vq::link::object_rows(object);
  // Made once: the envelope's record and the drawn tables read the same report.
  std::optional<ElfReport> report;
  const auto made = [&]() -> const ElfReport& {
    if (!report) {
      report = build_object_report(rows, object_kind_name(kind), object.e_type, object.entry, selection, &object);
    }
    return *report;
  };
  if (state.envelope) push_elf_summary(state.envelope, state.input_name, made());
  const auto drawn = [&] { return object_view(state, selection, object, rows, made(), object_format_name(kind)); };
  // With the envelope an object's `-o` file holds its drawn tables.
  return deliver_inspect(
      state, progress, cli, input_bytes, drawn,
      [&] { return render_object_inspect(object, rows, selection, object_format_name(kind)); }, drawn);
}

MemberSelector selector_or_exit(RunState& state, const std::string& text) {
  auto selector = parse_member_selector(text);
  // The selector's complaint is about the command line, not the archive.
  if (!selector) exit_with_error(state, selector.error().text());
  return std::move(*selector);
}

std::optional<MemberSelector> member_selector(RunState& state, const Cli& cli) {
  if (!cli.archive_member) return std::nullopt;
  return selector_or_exit(state, *cli.archive_member);
}

template <typename T>
T value_or_exit(RunState& state, std::expected<T, DisError> result) {
  if (!result) exit_with_dis_error(state, result.error());
  return std::move(*result);
}

// A summary that cannot be made is no failure of the run.
nlohmann::json archive_detail(std::span<const std::uint8_t> bytes) {
  auto summary = archive_summary_to_json(bytes);
  return summary ? std::move(*summary) : nlohmann::json(nullptr);
}

HeldView inspect_archive(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                         std::span<const std::uint8_t> bytes) {
  const std::optional<MemberSelector> selector = member_selector(state, cli);
  if (!selector) {
    const std::string table = value_or_exit(state, list_archive_members(bytes));
    if (state.envelope) {
      push_archive_summary(state.envelope, state.input_name, value_or_exit(state, summarise_archive(bytes)));
    }
    const auto text = [&] { return table; };
    return deliver_inspect(state, progress, cli, bytes.size(), text, text,
                           [&] { return inspect_archive_view(table, view_style_of(state.style)); });
  }
  const InspectSelection selection = run_inspect_selection(cli, options);
  const std::string report = value_or_exit(state, inspect_member_text(bytes, *selector, selection));
  if (state.envelope) {
    nlohmann::json record = value_or_exit(state, inspect_member_json(bytes, *selector, selection));
    push_inspect_summary(*state.envelope, state.input_name, summary_value_from_report(std::move(record)));
  }
  const auto text = [&] { return report; };
  // The drawn member is an object under the ELF heading, whatever its own
  // format: the member table already names the format.
  return deliver_inspect(state, progress, cli, bytes.size(), text, text, [&] {
    const SelectedMember member = value_or_exit(state, load_selected_member(bytes, *selector));
    return object_view(state, selection, member.object, member.rows,
                       build_object_report(member.rows, object_kind_name(member.object_kind), member.object.e_type,
                                           member.object.entry, selection, &member.object),
                       "ELF32-BE m68k");
  });
}

}  // namespace

void run_object_input(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                      InputKind kind, std::span<const std::uint8_t> bytes) {
  const MemberObjectKind object_kind = *member_object_kind(kind);
  std::vector<std::string> warnings;
  const vq::link::ObjectFile object = value_or_exit(state, load_object(object_kind, bytes, &warnings));
  // A listing shows every relocation beside its field; one it cannot place
  // is told here rather than lost.
  if (!cli.inspect && (cli.normalise || options.annotate_externs)) {
    for (std::string& w : unlisted_relocation_warnings(object)) warnings.push_back(std::move(w));
  }
  for (const std::string& w : warnings) print_warning(state, w);
  if (cli.inspect) {
    const HeldView view = inspect_object(state, progress, cli, options, object_kind, object, bytes.size());
    close_inspect(state, progress, bytes.size(), view);
    return;
  }
  if (cli.normalise) {
    const std::string text = render_normalised_object(object, options);
    emit_listing_output(state, progress, "normalize", std::nullopt, text, object_container_json_default(object),
                        std::nullopt);
    close_road(progress, "Normalised", bytes.size());
    return;
  }
  const std::string_view format_name = object_format_name(object_kind);
  const ObjectListing listing = value_or_exit(state, render_object_listing(object, options, format_name));
  // The header of a relocatable object's listing sends the reader here.
  if (object.e_type != 2 && object.e_type != 3) {
    for (const std::string& d : placeholder_relocation_diagnostics(object, options.annotate_externs)) {
      print_note(*state.terminal, state.style.colour, cli.quiet, d);
    }
  }
  nlohmann::json record = value_or_exit(state, object_listing_record(object, object_kind_name(object_kind), listing));
  emit_listing_output(state, progress, "disassembly", format_name, listing.listing, std::move(record), std::nullopt);
  close_road(progress, "Disassembled", bytes.size());
}

void run_archive_input(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                       std::span<const std::uint8_t> bytes) {
  if (cli.inspect) {
    const HeldView view = inspect_archive(state, progress, cli, options, bytes);
    close_inspect(state, progress, bytes.size(), view);
    return;
  }
  if (cli.normalise) {
    const std::string text = value_or_exit(state, normalise_archive(bytes, options));
    emit_listing_output(state, progress, "normalize", std::nullopt, text, archive_detail(bytes), std::nullopt);
    close_road(progress, "Normalised", bytes.size());
    return;
  }
  const std::optional<MemberSelector> selector = member_selector(state, cli);
  const std::string text = value_or_exit(state, selector ? disassemble_selected_member(bytes, *selector, options)
                                                         : disassemble_archive(bytes, options));
  nlohmann::json detail = archive_detail(bytes);
  if (state.envelope) {
    const std::vector<ArchiveMemberDetail> members =
        value_or_exit(state, collect_member_contracts(bytes, member_selector(state, cli), options));
    detail["c_members"] = value_or_exit(state, to_json_array(std::span<const ArchiveMemberDetail>(members)));
  }
  emit_listing_output(state, progress, "disassembly", "archive", text, std::move(detail), std::nullopt);
  close_road(progress, "Disassembled", bytes.size());
}

}  // namespace zuviz::cli
