#include "main/program_run.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "input/cpx_header.hpp"
#include "input/decisions.hpp"
#include "input/symbol_files.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "main/json_records.hpp"
#include "main/user_options.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/listing_result.hpp"
#include "drivers/raw_drivers.hpp"
#include "report/json_envelope.hpp"
#include "report/program_parts_json.hpp"

namespace zuviz::cli {

RawWindow place_raw_window(std::uint64_t size, std::uint64_t offset, std::optional<std::uint64_t> len,
                           std::uint32_t org) {
  if (offset >= size) {
    return RawWindow{.refusal = fmt::format("--offset {} is at or past the end of {}-byte file", offset, size)};
  }
  if (len && *len == 0) return RawWindow{.refusal = "--len 0 selects no bytes to disassemble"};
  // offset < size, so the sum cannot wrap in 64 bits for any 32-bit length.
  const std::uint64_t end = len ? std::min(offset + *len, size) : size;
  RawWindow w;
  w.offset = offset;
  w.end = end;
  // The origin is the address of the input's first byte, so the window
  // starts `offset` bytes after it, modulo the 32-bit address space.
  w.address = static_cast<std::uint32_t>((std::uint64_t{org} + offset) & 0xFFFFFFFFu);
  return w;
}

std::optional<ListingOffsets> listing_offsets(const std::optional<OffsetAnnotation>& annotation) {
  if (!annotation) return std::nullopt;
  ListingOffsets offsets;
  offsets.digits = annotation->digits;
  offsets.values = annotation->values;
  if (annotation->spaces) {
    offsets.spaces.emplace();
    for (const std::string& space : *annotation->spaces) offsets.spaces->emplace_back(space);
  }
  return offsets;
}

namespace {

// Which runs file their annotation records in the summary: a program
// listing when an annotation family that makes them is on; a raw image never.
enum class AnnotationFiling : std::uint8_t { ByOptions, Never };

// The summary filed beside the listing of a `--json` run; a CPX module's
// also carries its header. A summary that cannot be written is filed as the
// error record of the envelope, with a warning that says why.
nlohmann::json listing_summary(RunState& state, const TosProgram& program, const DisOptions& options,
                               AnnotationFiling filing, const ListingResult& result, const CpxHeader* cpx) {
  std::optional<std::span<const AnnotationRecord>> annotations;
  if (filing == AnnotationFiling::ByOptions && lists_annotation_records(options)) {
    annotations = std::span<const AnnotationRecord>(result.annotations);
  }
  const auto text_of = [](const std::optional<std::string>& t) {
    return t ? std::optional<std::string_view>(*t) : std::nullopt;
  };
  JsonRecord summary = json_function_tables(program, annotations, text_of(result.abi), text_of(result.gfa_library),
                                            result.functions, result.function_details, result.c_annotations);
  if (!summary) {
    print_warning(state, summary.error().message());
    return summary_value_from_report(std::nullopt);
  }
  if (cpx) (*summary)["cpx"] = to_json_value(*cpx);
  return std::move(*summary);
}

// Whether the summary of a program listing will hold its annotation
// records: only a `--json` run files a summary.
bool files_annotation_records(const RunState& state, const DisOptions& options) {
  return state.envelope && lists_annotation_records(options);
}

void deliver(RunState& state, ProgressReporter& progress, const std::string& format_label,
             const TosProgram& program, const DisOptions& options, AnnotationFiling filing,
             ListingResult result, const CpxHeader* cpx = nullptr) {
  for (const std::string& warning : result.warnings) print_warning(state, warning);
  print_warnings(state, result.unplaced_comments);
  // Without an envelope nothing would read the summary.
  std::optional<nlohmann::json> summary;
  if (state.envelope) summary = listing_summary(state, program, options, filing, result, cpx);
  emit_listing_output(state, progress, "disassembly", format_label, result.text, std::move(summary),
                      listing_offsets(result.offsets));
}

// `--sym FILE`: the file's symbols take the place of the program's own.
void add_sym_file(RunState& state, const Cli& cli, TosProgram& program) {
  if (!cli.sym) return;
  auto bytes = read_sym_file(*state.fs, std::filesystem::path(*cli.sym));
  if (!bytes) exit_with_message(state, bytes.error());
  parse_symtab_file(program, *bytes);
}

void check_user_definitions(RunState& state, std::span<const std::uint8_t> image, const TosProgram& program,
                            const DisOptions& options) {
  if (auto applied = apply_user_definitions(image, program, options); !applied) {
    exit_with_message(state, applied.error());
  }
}

// `--explain ADDR`: the explanation of one address replaces the listing.
void explain(RunState& state, ProgressReporter& progress, std::uint32_t address,
             std::span<const std::uint8_t> image, const TosProgram& program, const DisOptions& options,
             const PipelineServices& services) {
  const ListingResult listing = disassemble_image_with(image, program, options, {}, {}, services);
  // An address that no region covers was not looked at: answering with
  // status 0 would report a request that could not be served as served.
  const auto covers = [&](const Region& r) { return r.start <= address && address < r.end; };
  if (std::ranges::none_of(listing.regions, covers)) {
    if (listing.regions.empty()) {
      exit_with_message(state, fmt::format("--explain ${:08X}: the listing classified no bytes", address));
    }
    std::uint32_t first = listing.regions.front().start, last = listing.regions.front().end;
    for (const Region& r : listing.regions) {
      first = std::min(first, r.start);
      last = std::max(last, r.end);
    }
    exit_with_message(state, fmt::format("--explain ${:08X} is outside the image (${:08X}..${:08X}); give an "
                                         "address inside it",
                                         address, first, last));
  }
  const DecisionLog* log = listing.decision_log ? &*listing.decision_log : nullptr;
  const std::string text = explain_address(log, listing.regions, address);
  if (!state.envelope) {
    write_output_text(state, progress, text);
    return;
  }
  nlohmann::json value = nlohmann::json::object();
  value["address"] = address;
  value["text"] = text;
  push_envelope_summary(*state.envelope, state.input_name, "explain", std::move(value));
  if (state.output) write_output_text(state, progress, text);
}

void run_tos(RunState& state, ProgressReporter& progress, const Cli& cli, DisOptions options,
             std::span<const std::uint8_t> bytes, const PipelineServices& services) {
  options.org = cli.org;
  auto program = parse_tos_program(bytes, cli.org.value_or(kDefaultLoadBase));
  if (!program) exit_with_loader_error(state, program.error());
  add_sym_file(state, cli, *program);
  check_user_definitions(state, bytes, *program, options);
  if (cli.explain) {
    explain(state, progress, *cli.explain, bytes, *program, options, services);
    return;
  }
  RunSwitches switches;
  switches.annotation_records_unread = !files_annotation_records(state, options);
  auto result = listing_into_result(
      disassemble_image_with(bytes, *program, options, {}, {}, pipeline_with_services(services), switches));
  if (!result) exit_with_dis_error(state, result.error());
  deliver(state, progress, "TOS", *program, options, AnnotationFiling::ByOptions, std::move(*result));
}

void run_cpx(RunState& state, ProgressReporter& progress, const Cli& cli, DisOptions options,
             std::span<const std::uint8_t> bytes, const PipelineServices& services) {
  auto header = parse_cpx_header(bytes);
  if (!header) exit_with_cpx_error(state, header.error());
  options.org = cli.org;
  auto program = parse_tos_program(header->program, cli.org.value_or(kDefaultLoadBase));
  if (!program) exit_with_loader_error(state, program.error());
  RunSwitches switches;
  switches.annotation_records_unread = !files_annotation_records(state, options);
  auto result = listing_into_result(
      disassemble_image_with(header->program, *program, options, {}, {}, pipeline_with_services(services), switches));
  if (!result) exit_with_dis_error(state, result.error());
  deliver(state, progress, "CPX", *program, options, AnnotationFiling::ByOptions, std::move(*result), &*header);
}

void run_raw(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
             std::span<const std::uint8_t> bytes, const PipelineServices& services) {
  const RawWindow window =
      place_raw_window(bytes.size(), cli.offset, cli.len ? std::optional<std::uint64_t>(*cli.len) : std::nullopt,
                       cli.org.value_or(0));
  if (window.refusal) exit_with_message(state, *window.refusal);
  const auto image = bytes.subspan(static_cast<std::size_t>(window.offset),
                                   static_cast<std::size_t>(window.end - window.offset));
  // A window is at most the input, and the input of a raw run fits in the
  // 32-bit address space the listing works in.
  TosProgram program = raw_image_program(window.address, static_cast<std::uint32_t>(image.size()));
  program.code_at_text_start = !state.input_unpacked_data;
  add_sym_file(state, cli, program);
  check_user_definitions(state, image, program, options);
  if (cli.explain) {
    // The listing driver reads every image behind its 28-byte header.
    std::vector<std::uint8_t> with_header(kTosHeaderSize, 0);
    with_header.insert(with_header.end(), image.begin(), image.end());
    explain(state, progress, *cli.explain, with_header, program, options, services);
    return;
  }
  RunSwitches switches;
  switches.annotation_records_unread = true;  // a raw image files none
  auto result = disassemble_raw_image(image, program, options, pipeline_with_services(services), switches);
  if (!result) exit_with_dis_error(state, result.error());
  deliver(state, progress, fmt::format("raw@${:08X}", window.address), program, options,
          AnnotationFiling::Never, std::move(*result));
}

}  // namespace

void run_program_listing(RunState& state, ProgressReporter& progress, const Cli& cli,
                         const DisOptions& options, InputKind kind,
                         std::span<const std::uint8_t> bytes, const PipelineServices& services) {
  switch (kind) {
    case InputKind::Tos:
      run_tos(state, progress, cli, options, bytes, services);
      return;
    case InputKind::Cpx:
      run_cpx(state, progress, cli, options, bytes, services);
      return;
    case InputKind::Raw:
      run_raw(state, progress, cli, options, bytes, services);
      return;
    default:
      exit_with_error(state, fmt::format("internal: {} is not a program or raw-image input",
                                         input_kind_name(kind)));
  }
}

}  // namespace zuviz::cli
