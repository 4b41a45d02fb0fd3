#include "main/run_cli.hpp"

#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <vq/base/text.hpp>
#include <vq/fs/traits.hpp>

#include "main/cli.hpp"
#include "main/cli_definition.hpp"
#include "main/combination_checks.hpp"
#include "main/command_record.hpp"
#include "main/container_run.hpp"
#include "main/contract_files.hpp"
#include "main/delivery.hpp"
#include "main/dis_context.hpp"
#include "main/disk_run.hpp"
#include "main/dsp_run.hpp"
#include "main/display_style.hpp"
#include "main/host_pipeline.hpp"
#include "main/input_acquire.hpp"
#include "main/kind_select.hpp"
#include "main/object_run.hpp"
#include "main/program_inspect.hpp"
#include "main/program_run.hpp"
#include "main/run_exit.hpp"
#include "main/run_settings.hpp"
#include "main/status_line.hpp"
#include "main/terminal.hpp"
#include "main/terminate_hook.hpp"
#include "main/user_options.hpp"
#include "drivers/input_door.hpp"
#include "objects/object_loaders.hpp"
#include "stos/stos_identification.hpp"

namespace zuviz::cli {
namespace {

// What a road of the tool hands back to the door: its products are written
// by the road itself.
struct RoadTaken {};

DisplayOptions display_options(const Cli& cli) {
  DisplayOptions d;
  d.json = cli.json;
  d.quiet = cli.quiet;
  d.ascii = cli.ascii;
  d.color = static_cast<DisplayOptions::Colour>(cli.color);
  if (cli.banner) d.banner = static_cast<MastheadLevel>(*cli.banner);
  return d;
}

bool has_view(const Cli& cli, InspectView view) {
  if (!cli.inspect) return false;
  for (const InspectView v : *cli.inspect) {
    if (v == view) return true;
  }
  return false;
}

void fold_embedded_dsp(Cli& cli) {
  if (!cli.embedded_dsp) return;
  if (!cli.inspect) cli.inspect.emplace();
  if (!has_view(cli, InspectView::EmbeddedDsp)) cli.inspect->push_back(InspectView::EmbeddedDsp);
}

bool exports_dsp(const Cli& cli) {
  return cli.extract_dsp || cli.extract_dsp_all || cli.extract_dsp_asm || cli.extract_dsp_lod ||
         cli.extract_dsp_bin || cli.extract_dsp_p56;
}

void answer_version(Terminal& terminal, const Cli& cli) {
  if (!cli.json) {
    write_stdout_or_exit(terminal, StdoutWrite::Line, one_line_banner(kVersion));
    return;
  }
  nlohmann::json command = nlohmann::json::object();
  command["version"] = true;
  write_stdout_or_exit(terminal, StdoutWrite::Line, serialize_json_envelope(new_json_envelope(std::move(command))));
}

// `-o` naming a file the run reads (by another name, a link or the same
// path) would replace that file with the listing: the input, or one of the
// tables, symbols or sources the user gave beside it.
void refuse_output_over_input(Terminal& terminal, const DisplayStyle& style, std::optional<JsonEnvelope>& envelope,
                              const vq::fs::FileSystem& fs, const Cli& cli) {
  if (!cli.output) return;
  const std::filesystem::path output(*cli.output);
  const auto refuse_if_read = [&](const std::string& read, std::string_view what) {
    if (read == "-" || !is_same_file(fs, output, std::filesystem::path(read))) return;
    exit_with_error_early(terminal, style.colour, std::exchange(envelope, std::nullopt),
                          fmt::format("{}: the output file is the {} file; refusing to overwrite it",
                                      vq::escape_terminal_controls(vq::utf8_lossy(*cli.output)), what));
  };
  if (const std::optional<std::string> read = input_file_of(cli)) refuse_if_read(*read, "input");
  const auto refuse_each = [&](const std::vector<PathBytes>& files, std::string_view option) {
    for (const PathBytes& file : files) refuse_if_read(file, option);
  };
  if (cli.sym) refuse_if_read(*cli.sym, "--sym");
  refuse_each(cli.equates, "--equates");
  refuse_each(cli.labels, "--labels");
  refuse_each(cli.comments, "--comments");
  refuse_each(cli.regions, "--regions");
  refuse_each(cli.c_contracts, "--c-contracts");
  if (cli.stos_source) refuse_if_read(*cli.stos_source, "--stos-source");
}

// Every refusal ends the run at once: a run reports at most one.
void refuse(RunState& state, const Refusal& refusal) {
  if (refusal) exit_with_error(state, *refusal);
}

void run_input(RunState& state, const DisContext& context, const CommandLine& line, Cli& cli,
               const CoprocessorServices& coprocessor);

void run(const std::vector<std::string>& args, const DisContext& context, const CoprocessorServices& coprocessor) {
  Terminal& terminal = *context.terminal;

  // The console's output code page needs no setting on this host: the
  // standard streams carry UTF-8 bytes as they are.
  CommandLine line = read_command_line(args);
  if (!line.cli) {
    // Help that cannot be written is a failed run (`--help > /dev/full`);
    // a usage report on standard error keeps its status whatever happens.
    if (!line.out_text.empty()) write_stdout_or_exit(terminal, StdoutWrite::Text, line.out_text);
    if (!line.err_text.empty()) (void)terminal.terminal_write_stderr(line.err_text);
    throw RunExit{line.status};
  }
  Cli cli = std::move(*line.cli);
  fold_embedded_dsp(cli);

  if (cli.version || cli.version_short) {
    answer_version(terminal, cli);
    return;
  }

  const DisplayStyle style = decide_display_style(display_options(cli), terminal, *context.env);
  // Made once for every strings report of the run; the inspect, object and
  // disk roads read it.
  [[maybe_unused]] const StringsOptions strings = derive_strings_options(cli);
  emit_masthead(terminal, style, kVersion);

  auto made = new_progress_reporter(style, context.terminal);
  if (!made) exit_with_error_early(terminal, style.colour, std::nullopt, made.error());
  ProgressReporter progress = std::move(*made);

  RunState state;
  state.terminal = context.terminal;
  state.style = style;
  state.fs = context.fs;
  state.progress = &progress;
  try {
    run_input(state, context, line, cli, coprocessor);
  } catch (const std::bad_alloc&) {
    // The failed step's memory is free again once its frames are gone, so
    // the error line and the envelope are written as for any other error.
    exit_with_error(state, "out of memory");
  } catch (const StosInternalError& e) {
    // The built-in STOS catalogue did not read: a fault of this build, which
    // ends the run as an error rather than listing without it.
    exit_with_error(state, e.what());
  }
}

void run_input(RunState& state, const DisContext& context, const CommandLine& line, Cli& cli,
               const CoprocessorServices& coprocessor) {
  Terminal& terminal = *context.terminal;
  const DisplayStyle& style = state.style;
  ProgressReporter& progress = *state.progress;
  std::optional<JsonEnvelope>& envelope = state.envelope;
  if (cli.json) envelope = new_json_envelope(cli_command_record(cli, std::nullopt));
  // Before any file is read: a refusal names the file at stake, not what
  // reading it as a table made of it.
  refuse_output_over_input(terminal, style, envelope, *context.fs, cli);

  auto settings = derive_run_settings(cli, line.matches, *context.fs, default_dis_options());
  if (!settings) {
    // Written as is: unpainted, outside the envelope, the status line alone.
    (void)terminal.terminal_write_stderr_line(shown_message(settings.error()));
    throw RunExit{1};
  }
  for (const std::string& note : settings->notes) (void)terminal.terminal_write_stderr_line(shown_message(note));
  DisOptions options = std::move(settings->options);

  // Hex input is a raw image unless the user said otherwise; the command
  // record already shows the format the run will use.
  if (cli.hex && cli.input_format == InputFormat::Auto) cli.input_format = InputFormat::Raw;
  if (envelope) set_envelope_command(*envelope, cli_command_record(cli, command_input_text(cli)));

  if (cli.container && !cli.input) {
    if (Refusal refusal = container_listing_refusal(cli, line.matches)) {
      exit_with_error_early(terminal, style.colour, std::move(envelope), *refusal);
    }
    state.output = cli.output;
    run_container_listing(state, progress, cli);
    return;
  }

  AcquiredInput input = acquire_input(cli, context, style, envelope);
  options.input_name = input.listing_name ? input.listing_name : input_file_name(input.input_name);

  state.input_name = input.input_name;
  state.output = cli.output;
  for (const std::string& warning : input.warnings) print_warning(state, warning);

  if (cli.unpack) unpack_input(state, cli, input, default_unpack_services());
  state.input_unpacked_data = input.unpacked_data;

  const bool dsp_mode = decide_dsp_mode(cli, input.input_name, input.bytes);
  const InputFacts facts{.dsp_mode = dsp_mode,
                         .headerless_dsp_image = dsp_mode && cli.input_format == InputFormat::Raw,
                         .stdlib_annotation = options.annotate_stdlib,
                         .sniffed = sniff_input_kind(input.bytes)};

  // The contract files are read after their own refusal and before the
  // other checks: a file that cannot be used ends the run first.
  refuse(state, contracts_refusal(cli, facts));
  if (!cli.c_contracts.empty()) {
    auto contracts = load_contract_files(*context.fs, cli.c_contracts);
    if (!contracts) exit_with_error(state, contracts.error());
    options.c_contracts = std::move(*contracts);
  }
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  refuse(state, general_refusal(cli, line.matches, command.options, facts));
  if (exports_dsp(cli)) export_embedded_dsp(state, cli, options, input.bytes, coprocessor);
  // Which road the input takes is the library's door's to say, as for
  // every caller; the roads are this driver's.
  InputDoor<RoadTaken> door;
  door.is_dsp = [&] { return dsp_mode; };
  door.is_hd6301 = [&] { return cli.arch == ArchChoice::Hd6301; };
  door.is_boot_sector = [&] { return cli.bootsector; };
  door.disk = [&]() -> std::optional<RoadTaken> {
    if (!run_disk_roads(state, progress, cli, options, input.bytes)) return std::nullopt;
    return RoadTaken{};
  };
  door.kind = [&] { return select_input_kind(state, cli, input.bytes); };
  door.on_kind = [&](InputKind kind) {
    refuse(state, kind_refusal_before_definitions(cli, line.matches, kind));
    collect_user_definitions(state, *context.fs, line.matches, cli, options);
    refuse(state, kind_refusal(cli, line.matches, kind, state.input_name));
    const std::string_view verb = cli.normalise ? "Normalising" : cli.inspect ? "Inspecting" : "Disassembling";
    progress_start(progress, verb, state.input_name);
  };
  door.wants_report = [&](InputKind kind) {
    // An explanation takes precedence over the report views of a program or
    // raw image; `--embedded-dsp` alone has become an inspect request above.
    const bool explains = cli.explain && (kind == InputKind::Tos || kind == InputKind::Raw);
    if (!cli.inspect || explains) return false;
    refuse(state, archive_inspect_refusal(cli, kind));
    return true;
  };
  door.dsp = [&] {
    refuse(state, dsp_refusal(cli, line.matches, facts.headerless_dsp_image));
    run_dsp_road(state, progress, cli, options, input.bytes, facts.headerless_dsp_image, coprocessor);
    return RoadTaken{};
  };
  door.hd6301 = [&] {
    run_hd6301_road(state, progress, cli, options, input.bytes, coprocessor);
    return RoadTaken{};
  };
  door.boot_sector = [&] {
    run_boot_sector(state, progress, cli, options, input.bytes, host_pipeline_services(context));
    return RoadTaken{};
  };
  door.report = [&](InputKind kind) {
    run_program_inspect(state, progress, cli, options, kind, input.bytes);
    return RoadTaken{};
  };
  door.object = [&](InputKind kind) {
    run_object_input(state, progress, cli, options, kind, input.bytes);
    return RoadTaken{};
  };
  door.archive = [&] {
    run_archive_input(state, progress, cli, options, input.bytes);
    return RoadTaken{};
  };
  door.program = [&](InputKind kind) {
    run_program_listing(state, progress, cli, options, kind, input.bytes, host_pipeline_services(context));
    return RoadTaken{};
  };
  door.no_text = [&]() -> RoadTaken {
    exit_with_error(state, fmt::format("{}: a disk image has no text section \u2014 use --disk", state.input_name));
  };
  door.refused = [&](InputRoad road) -> RoadTaken {
    exit_with_error(state, fmt::format("internal: the {} road is not offered here", input_road_name(road)));
  };
  enter_input(door);
  finish_json_envelope(state, progress);
}

}  // namespace

int run_cli(const std::vector<std::string>& args) { return run_cli(args, new_dis_context()); }

int run_cli(const std::vector<std::string>& args, const DisContext& context) {
  return run_cli(args, context, default_coprocessor_services());
}

int run_cli(const std::vector<std::string>& args, const DisContext& context, const CoprocessorServices& coprocessor) {
  BrokenPipeTerminateScope terminate_scope;
  try {
    run(args, context, coprocessor);
  } catch (const RunExit& exit) {
    return exit.status;
  } catch (const std::bad_alloc&) {
    // Before the run's state exists: the line alone, unpainted.
    (void)context.terminal->terminal_write_stderr_line("zu-viz: error: out of memory");
    return 1;
  }
  return 0;
}

}  // namespace zuviz::cli
