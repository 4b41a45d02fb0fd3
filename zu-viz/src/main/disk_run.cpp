/*
 * Decides whether an input is handled as a floppy image and runs it as one, giving a listing or an
 * inspect report; the boot sector has an entry of its own. run_disk_roads probes the bytes, picks
 * the road and returns false when the caller must go on with the input as something else. The
 * inspect roads build a text report and a JSON record, pass both to deliver_report and end with
 * close_inspect, which prints any view held back. Failures leave by an exception from the exit
 * functions, so the code after such a check can count on its value.
 */
#include "main/disk_run.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/listing_writer.hpp"
#include "disk/boot_sector.hpp"
#include "disk/containers.hpp"
#include "disk/inspect_view.hpp"
#include "disk/listing.hpp"
#include "disk/report_builders.hpp"
#include "disk/report_json.hpp"
#include "disk/report_text.hpp"
#include "disk/window.hpp"
#include "input/sniff.hpp"
#include "input/tos_loader.hpp"
#include "labels/offsets.hpp"
#include "main/combination_checks.hpp"
#include "main/display_style.hpp"
#include "main/inspect_request.hpp"
#include "main/program_run.hpp"
#include "main/run_settings.hpp"
#include "drivers/listing_driver.hpp"
#include "drivers/raw_drivers.hpp"
#include "render/data_directives.hpp"
#include "report/json_envelope.hpp"
#include "report/string_region_json.hpp"
#include "report/strings_section.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz::cli {

namespace {

using disk::DiskImage;

// print_note writes its text as given, so outside names must pass through here to be escaped
// before they are put into a note.
std::string note_text(const RunState& state, std::string_view text) {
  return shown_note_part(state.style.colour, text);
}

void disk_note(const RunState& state, const Cli& cli, std::string_view text) {
  print_note(*state.terminal, state.style.colour, cli.quiet, text);
}

InspectSelection selection_of(const Cli& cli, const DisOptions& options) {
  return build_inspect_selection(cli.inspect, derive_strings_options(cli), static_cast<std::uint8_t>(options.cpu),
                                 static_cast<std::uint8_t>(options.fpu));
}

// A drawn view that waits for the road's closing line.
using HeldView = std::optional<std::string>;

// The inspect output rules: the record into the envelope (the text report
// then only to `-o`), the drawn view that `drawn` makes for a terminal, or
// the text report. A drawn view is held back for `close_inspect`, after the
// stage is finished with the input's byte count.
HeldView deliver_report(RunState& state, ProgressReporter& progress, const Cli& cli, const std::string& text,
                        nlohmann::json record, std::uint64_t input_bytes,
                        const std::function<std::string()>& drawn) {
  // With an envelope nothing is held back: the record waits in the envelope, and close_inspect
  // then gets an empty view and writes only its closing line.
  if (state.envelope) {
    push_value_summary(state.envelope, state.input_name, std::move(record));
    if (state.output) write_output_text(state, progress, text);
    return std::nullopt;
  }
  // An empty `drawn` tests false, so a caller without a drawn view passes {} and gets the plain
  // text report even where table views are in use.
  if (drawn && use_table_views(cli, state.style, *state.terminal)) {
    progress_finish_bytes(progress, input_bytes);
    return drawn();
  }
  write_output_text(state, progress, text);
  return std::nullopt;
}

// The drawn view of a disk report, with the text of a further section.
std::function<std::string()> disk_view_of(const RunState& state, const disk::DiskReport& report,
                                          std::string_view appended = {}) {
  // The closure holds references to the state and the report and a view of the appended text, so
  // all three must outlive it. That holds because deliver_report calls it, if at all, before it
  // returns; the held result is a string of its own.
  return [&state, &report, appended] {
    std::string view = disk::inspect_disk_view(report, view_style_of(state.style));
    if (!appended.empty()) {
      view += '\n';
      view += appended;
    }
    return view;
  };
}

// The road's closing line, then the held view after one empty line.
void close_inspect(RunState& state, ProgressReporter& progress, std::uint64_t bytes, const HeldView& view) {
  close_road(progress, "Inspected", bytes);
  if (view) write_stdout_or_exit(*state.terminal, StdoutWrite::Text, "\n" + *view);
}

// How an input that is no floppy image describes itself in the disk view.
std::string_view sniffed_description(InputKind kind) {
  switch (kind) {
    case InputKind::Tos: return "GEMDOS .TOS/.PRG executable";
    case InputKind::Elf: return "ELF32-BE m68k object";
    case InputKind::Dri: return "DRI relocatable object";
    case InputKind::Aout: return "a.out OMAGIC object";
    case InputKind::Gst: return "Devpac GST record object";
    case InputKind::Archive: return "GNU ar archive";
    case InputKind::Cpx: return "Atari CPX module";
    case InputKind::Raw: return "raw binary (no container sniffed)";
    case InputKind::Disk: return "disk image";
  }
  // Reached only by a value that matches no enumerator; the switch has no default label, so a
  // compiler can point out a kind added later.
  return "raw binary (no container sniffed)";
}

// The disk view of an input that is no floppy image.
void run_non_disk_view(RunState& state, ProgressReporter& progress, const Cli& cli,
                       std::span<const std::uint8_t> bytes) {
  progress_start(progress, "Inspecting", state.input_name);
  disk::DiskReport report = disk::build_raw_volume_report(bytes);
  // The container check comes first and wins; sniff_input_kind is asked only when no container is
  // recognised.
  const auto container = disk::sniff_container_kind(bytes);
  report.sniffed = container ? fmt::format("{} container", container_kind_name(*container))
                             : std::string(sniffed_description(sniff_input_kind(bytes)));
  // Only Zip and Lzh have their members listed. A listing that fails becomes a warning in the
  // report, so the view is still delivered and the run goes on.
  if (container && (*container == ContainerKind::Zip || *container == ContainerKind::Lzh)) {
    auto members = disk::list_container_members(bytes);
    if (members) {
      // Braced initialisers are evaluated left to right, so the count is read before the member
      // list is moved from.
      report.container_members = disk::ContainerMembers{*container, members->size(), std::move(*members)};
    } else {
      report.warnings.push_back(fmt::format("cannot list container members: {}", members.error().message()));
    }
  }
  const HeldView view = deliver_report(state, progress, cli, disk::render_disk_report(report),
                                       disk::disk_report_json(report), bytes.size(),
                                       disk_view_of(state, report));
  close_inspect(state, progress, bytes.size(), view);
}

// The disk view of a floppy image that does not open.
void run_unreadable_view(RunState& state, ProgressReporter& progress, const Cli& cli,
                         std::span<const std::uint8_t> bytes, const disk::DiskError& error) {
  progress_start(progress, "Inspecting", state.input_name);
  const disk::DiskReport report = disk::build_undecodable_report(bytes, error);
  // The last argument is an empty function: this report has no drawn form and goes out as text on
  // a terminal too.
  const HeldView view = deliver_report(state, progress, cli, disk::render_disk_report(report),
                                       disk::disk_report_json(report), bytes.size(), {});
  close_inspect(state, progress, bytes.size(), view);
}

// Unwraps a disk result. On an error exit_with_disk_error throws, so the dereference below is
// reached only with a value present.
template <typename T>
T or_exit(RunState& state, std::expected<T, disk::DiskError> value) {
  if (!value) exit_with_disk_error(state, value.error().message());
  return std::move(*value);
}

void run_disk_image(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                    std::span<const std::uint8_t> bytes, DiskProbe probe) {
  const bool disk_view = cli.inspect && std::ranges::find(*cli.inspect, InspectView::Disk) != cli.inspect->end();
  // True only when the probe alone led here, with neither `--disk` nor the disk input format
  // given; the user is then told how to get the raw bytes instead.
  const bool autodetected = probe.result == DiskProbe::Result::Opened && !cli.disk &&
                            cli.input_format != InputFormat::Disk;
  // An image the probe has opened is reused. It is missing when the probe was not run, did not
  // take the input for an image or failed to open it; the bytes are then opened here, and the
  // error is at hand for the view or the exit.
  std::optional<DiskImage> image = std::move(probe.image);
  if (!image) {
    auto opened = disk::open_disk_image(bytes);
    if (!opened) {
      if (disk_view) {
        run_unreadable_view(state, progress, cli, bytes, opened.error());
        return;
      }
      exit_with_disk_error(state, opened.error().message());
    }
    image = std::move(*opened);
  }
  const disk::DiskGeometry geometry = disk::disk_geometry(*image);
  // Without `--disk` the whole image is selected. Parsing and resolving happen before the notes
  // and the progress stage, so a bad specification ends the run before either appears.
  const disk::ChsSpec spec = or_exit(state, disk::parse_disk_spec(cli.disk.value_or("all")));
  const disk::ChsRange range = or_exit(state, disk::resolve_chs_spec(geometry, spec));

  const std::string name = note_text(state, state.input_name);
  if (autodetected) {
    disk_note(state, cli,
              fmt::format("{} looks like a floppy image \u2014 using the disk pipeline (`--input-format raw` "
                          "disassembles the bytes instead)",
                          name));
  }
  disk_note(state, cli,
            fmt::format("{} disk ({} tracks, {} side(s), {} spt, {} bytes)",
                        note_text(state, disk::disk_image_kind_text(image->kind)), image->track_count, image->sides,
                        image->spt, image->data.size()));

  const InspectSelection selection = selection_of(cli, options);
  const bool inspecting = cli.inspect.has_value();
  progress_start(progress, inspecting ? "Inspecting" : "Disassembling", state.input_name);
  const std::uint64_t first = or_exit(state, chs_to_offset(geometry, range.start));
  const std::uint64_t last = or_exit(state, chs_to_offset(geometry, range.end));
  // Both ends of the range are inclusive and the offsets point at the first byte of a sector, so
  // one sector more is added. A single sector has last equal to first and gives kSectorBytes;
  // three sectors in a row give 2 + 1 = 3 times that.
  const std::uint64_t selected = last - first + disk::kSectorBytes;
  const std::uint32_t org = cli.org.value_or(0);

  if (!inspecting) {
    const std::optional<std::uint64_t> len = cli.len ? std::optional<std::uint64_t>(*cli.len) : std::nullopt;
    const ListingWriter listing =
        or_exit(state, disk::disassemble_disk_annotated(*image, range, org, cli.offset, len, options));
    // Built only for an envelope, as emit_listing_output makes no use of the summary without one.
    std::optional<nlohmann::json> record;
    if (state.envelope) record = disk::disk_window_json(*image, range.start, range.end, org);
    emit_listing_output(state, progress, "disassembly", "disk", listing.text, std::move(record), std::nullopt);
    close_road(progress, "Disassembled", selected);
    return;
  }
  HeldView view;
  if (disk_view) {
    // The report covers the whole image and the range is only recorded in it. Since "all" stands
    // in for a missing `--disk`, a separate flag keeps whether the user chose the range.
    disk::DiskReport report = disk::build_image_report(*image, bytes);
    report.selection = range;
    report.selection_is_explicit = cli.disk.has_value();
    std::string text = disk::render_disk_report(report);
    // Declared outside the branch below because the drawn view keeps a string_view of it until
    // deliver_report runs; it stays empty when no strings were asked for.
    std::string strings_text;
    nlohmann::json record = disk::disk_report_json(report);
    if (selection.strings_settings) {
      // The strings of the whole disk, whatever the window.
      const auto last_track = static_cast<std::uint16_t>(geometry.start_track + geometry.track_count - 1);
      // Tracks count from start_track, sides from 0 and sectors from 1, with both ends included.
      // With start track 0, 80 tracks, 2 sides and 9 sectors per track this runs from {0, 0, 1} to
      // {79, 1, 9}.
      const disk::ChsRange whole{{geometry.start_track, 0, 1},
                                 {last_track, static_cast<std::uint8_t>(geometry.sides - 1), geometry.spt}};
      const auto rows = or_exit(state, disk::range_strings(*image, whole, org, *selection.strings_settings));
      strings_text = render_strings_section(rows, *selection.strings_settings);
      // The strings join all three forms of the report: the text here, the record as "strings",
      // and the drawn view through disk_view_of.
      text += '\n';
      text += strings_text;
      nlohmann::json list = nlohmann::json::array();
      for (const StringCandidate& row : rows) list.push_back(to_json_value(row));
      record["strings"] = std::move(list);
    }
    view = deliver_report(state, progress, cli, text, std::move(record), selected,
                          disk_view_of(state, report, strings_text));
  } else {
    // The other inspect views work on the selected range, while the disk view above describes the
    // whole image.
    const std::string text =
        or_exit(state, disk::render_disk_window(*image, range.start, range.end, org, selection));
    nlohmann::json record = or_exit(state, disk::disk_window_record(*image, range, org, selection));
    // A drawn view of the window report is the same text.
    view = deliver_report(state, progress, cli, text, std::move(record), selected, [&text] { return text; });
  }
  close_inspect(state, progress, selected, view);
}

}  // namespace

// MSA and STX are accepted by their content under any name. Any other detection result is not
// enough by itself: the name must then end in .st, .msa or .stx in either letter case, so
// "GAME.ST" passes.
bool looks_like_disk_image(std::span<const std::uint8_t> bytes, std::string_view name) {
  const auto kind = disk::detect_disk_image_kind(bytes);
  if (kind == disk::DiskImageKind::Msa || kind == disk::DiskImageKind::Stx) return true;
  const std::string lower = vq::ascii_lowercase(name);
  return lower.ends_with(".st") || lower.ends_with(".msa") || lower.ends_with(".stx");
}

// Reports a failure to open in the result and does not end the run, because the caller may still
// treat the bytes as something else. An input that does not look like an image gives a default
// DiskProbe, without an attempt to open it.
DiskProbe probe_disk_image(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (!looks_like_disk_image(bytes, name)) return {};
  auto image = disk::open_disk_image(bytes);
  if (!image) return DiskProbe{DiskProbe::Result::Failed, std::nullopt, image.error().message()};
  return DiskProbe{DiskProbe::Result::Opened, std::move(*image), {}};
}

// The offset of the sector's first byte in the image data. The position is checked against the
// geometry before the index is computed, so a position outside it gives an error and no offset.
std::expected<std::uint64_t, disk::DiskError> chs_to_offset(const disk::DiskGeometry& geometry, disk::Chs chs) {
  if (!disk::chs_inside(geometry, chs)) return std::unexpected(disk::DiskError{disk::DiskError::ChsOutsideGeometry{chs}});
  return disk::sector_index(geometry, chs) * disk::kSectorBytes;
}

// Returns true when the input has been dealt with here and false when the caller must go on with
// it; a fatal error does neither, it throws.
bool run_disk_roads(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                    std::span<const std::uint8_t> bytes) {
  DiskProbe probe;
  // Only the automatic format is probed, so with an explicit one such as raw an .st name alone
  // does not bring the input to the disk pipeline.
  if (cli.input_format == InputFormat::Auto) probe = probe_disk_image(bytes, state.input_name);
  const bool disk_view = cli.inspect && std::ranges::find(*cli.inspect, InspectView::Disk) != cli.inspect->end();
  // The last condition also takes in an image whose probe failed: run_disk_image tries to open it
  // again and, for the disk view, shows the report on the unreadable image in place of an error.
  if (cli.disk || cli.input_format == InputFormat::Disk || probe.result == DiskProbe::Result::Opened ||
      (disk_view && looks_like_disk_image(bytes, state.input_name))) {
    // Options that do not go with the disk pipeline are refused before any note or output of the
    // run.
    if (const Refusal refusal = disk_refusal(cli)) exit_with_error(state, *refusal);
    run_disk_image(state, progress, cli, options, bytes, std::move(probe));
    return true;
  }
  if (probe.result == DiskProbe::Result::Failed) {
    // An MSA or STX wrapper is no program and no raw image either: the
    // raw-bytes road would only refuse it, hiding why the image failed.
    if (sniff_input_kind(bytes) == InputKind::Disk) exit_with_disk_error(state, probe.error);
    disk_note(state, cli,
              fmt::format("{} looks like a floppy image, but the disk pipeline cannot open it ({}) \u2014 "
                          "disassembling the raw bytes instead (`--disk` reports the refusal)",
                          note_text(state, state.input_name), probe.error));
  }
  // An input that looks like an image has already left above when the disk view was asked for, so
  // only other inputs arrive here.
  if (disk_view) {
    run_non_disk_view(state, progress, cli, bytes);
    return true;
  }
  return false;
}

void run_boot_sector(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                     std::span<const std::uint8_t> bytes, const PipelineServices& services) {
  const disk::BootSector boot = or_exit(state, disk::extract_boot_sector(bytes));
  const std::string_view kind = disk::disk_image_kind_text(boot.container);
  disk_note(state, cli,
            fmt::format("{} boot sector ({} bytes, checksum ${:04X}{})", note_text(state, kind), boot.bytes.size(),
                        boot.checksum, boot.executable ? ", executable" : ""));
  const bool inspecting = cli.inspect.has_value();
  progress_start(progress, inspecting ? "Inspecting" : "Disassembling", state.input_name);

  const std::uint64_t length = boot.bytes.size();
  // An offset equal to the length is accepted and gives an empty window. The check must come
  // before the subtraction and subspan below, which need an offset within the sector.
  if (cli.offset > length) exit_offset_past_boot_sector(state, cli.offset, length);
  // Added in 64 bits so that a large `--len` cannot wrap, then cut at the end of the sector. With
  // 512 bytes, offset 500 and length 100 the end is 512 and the window holds 12 bytes.
  const std::uint64_t end = cli.len ? std::min<std::uint64_t>(length, std::uint64_t{cli.offset} + *cli.len) : length;
  const std::span<const std::uint8_t> window =
      std::span(boot.bytes).subspan(cli.offset, static_cast<std::size_t>(end - cli.offset));
  const std::uint32_t org = cli.org.value_or(0);
  // The address of the window's first byte, not of the sector's: org $10000 with offset 4 gives
  // $10004.
  const auto base = static_cast<std::uint32_t>(std::uint64_t{org} + cli.offset);

  if (inspecting) {
    const InspectSelection selection = selection_of(cli, options);
    const std::string text = disk::render_boot_sector_report(boot, selection.strings_settings);
    nlohmann::json record = or_exit(state, disk::boot_sector_json(boot, selection.strings_settings));
    // On a terminal the text report is held as the drawn view is.
    const HeldView view =
        deliver_report(state, progress, cli, text, std::move(record), window.size(), [&text] { return text; });
    close_inspect(state, progress, window.size(), view);
    return;
  }

  std::string text;
  std::optional<ListingOffsets> offsets;
  // An executable sector goes through the raw-image disassembler as code; any other is listed as
  // data, under a header written here.
  if (boot.executable) {
    const TosProgram program = raw_image_program(base, static_cast<std::uint32_t>(window.size()));
    RunSwitches switches;
    switches.annotation_records_unread = true;  // the boot sector's listing files none
    auto result = disassemble_raw_image(window, program, options, pipeline_with_services(services), switches);
    if (!result) exit_with_dis_error(state, result.error());
    for (const std::string& warning : result->warnings) print_warning(state, warning);
    text = std::move(result->text);
    offsets = listing_offsets(result->offsets);
  } else {
    ListingWriter listing;
    // Set before any text is pushed, as the offset annotation below reads the line addresses
    // gathered by the writer.
    listing.track_addresses = options.annotate_offsets;
    std::string indent;
    write_indent(indent, options.indent);
    std::string head = "; zu-viz disassembly -- re-assemblable m68k source\n";
    // The label is a file name: made fit for one comment line.
    head += options.input_name
                ? fmt::format("; input: {} (non-executable boot sector)\n",
                              vq::escape_terminal_controls(vq::utf8_lossy(*options.input_name)))
                : std::string("; non-executable boot sector\n");
    head += fmt::format("; raw binary  org: ${:08X}  size: {} bytes\n", org, length);
    head += indent + ".cpu    68000\n";
    head += indent + ".text\n";
    push_listing_str(listing, head);
    emit_raw_data_listing(listing, window, base, options);
    if (options.annotate_offsets) {
      // The last address sets the digits of the offset column: base $10000 with 512 bytes gives
      // $101FF. An empty window has no last byte, and size() - 1 would wrap, so the base is used.
      const std::uint32_t last_address =
          window.empty() ? base : static_cast<std::uint32_t>(base + window.size() - 1);
      OffsetAnnotatedListing annotated =
          annotate_listing_offsets(listing.text, listing.line_addresses, even_hex_digits(last_address), 0);
      // Only the text member is moved here; the width and the offsets of `annotated` are still
      // intact for the table below.
      listing.text = std::move(annotated.text);
      ListingOffsets table;
      table.digits = annotated.width;
      table.values = std::move(annotated.offsets);
      offsets = std::move(table);
    }
    text = std::move(listing.text);
  }
  std::optional<nlohmann::json> record;
  if (state.envelope) {
    // The checksum is stored as a number, so one the note shows as $1234 appears in the record as
    // 4660.
    record = nlohmann::json{{"bootsector", kind},
                            {"checksum", boot.checksum},
                            {"executable", boot.executable},
                            {"org", org}};
  }
  emit_listing_output(state, progress, "disassembly", "bootsector", text, std::move(record), std::move(offsets));
  close_road(progress, "Disassembled", window.size());
}

}  // namespace zuviz::cli
