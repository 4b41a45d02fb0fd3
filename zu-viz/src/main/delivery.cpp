#include "main/delivery.hpp"

#include <filesystem>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <vq/base/text.hpp>
#include <vq/fs/temp.hpp>
#include <vq/fs/traits.hpp>

#include "main/run_exit.hpp"
#include "main/status_line.hpp"
#include "core/dis_error.hpp"
#include "disk/containers.hpp"
#include "drivers/listing_result.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz::cli {
namespace {

constexpr std::string_view kErrorLabel = "zu-viz: error:";
constexpr std::string_view kWarningLabel = "zu-viz: warning:";
constexpr std::string_view kNoteLabel = "note:";
// Carriage return and "erase to end of line": wipes a half-drawn status line.
constexpr std::string_view kClearLine = "\r\x1b[0K";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the painted error line and, when there is an envelope, prints it
// with the error recorded; then ends the run with status 1.
[[noreturn]] void report_and_exit(Terminal& terminal, bool colour, std::optional<JsonEnvelope> envelope,
                                  std::string_view raw_message) {
  const std::string message = shown_message(raw_message);
  (void)terminal.terminal_write_stderr_line(
      fmt::format("{} {}", paint_text(colour, kErrorLabelStyle, kErrorLabel), message));
  if (envelope) {
    set_envelope_error(*envelope, "cli", message);
    push_envelope_diagnostic(*envelope, "error", message);
    const std::string text = serialize_json_envelope(std::move(*envelope));
    write_stdout_or_exit(terminal, StdoutWrite::Text, text);
  }
  throw RunExit{1};
}

}  // namespace

std::string shown_message(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = message.find('\n', start);
    out += vq::escape_terminal_controls(message.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string shown_note_part(bool colour, std::string_view text) {
  return paint_text(colour, kNoteTextStyle, vq::escape_terminal_controls(text));
}

bool is_broken_pipe_error(const TerminalError& error) {
  if (error.kind != TerminalErrorKind::Io) return false;
  return vq::ascii_lowercase(error.detail).find("broken pipe") != std::string::npos;
}

void write_stdout_or_exit(Terminal& terminal, StdoutWrite how, std::string_view text) {
  const TerminalResult written =
      how == StdoutWrite::Line ? terminal.terminal_write_stdout_line(text) : terminal.terminal_write_stdout(text);
  if (written) return;
  // Whoever read our output has what it wanted (`| head`): not a failure.
  if (is_broken_pipe_error(written.error())) throw RunExit{0};
  (void)terminal.terminal_write_stderr_line(
      fmt::format("zu-viz: error: failed to write to stdout: {}", stdout_failure_text(terminal, written.error())));
  throw RunExit{1};
}

// A file or device behind standard output is named with the host's own
// reason: "terminal I/O error" would send the user looking at the wrong end.
std::string stdout_failure_text(const Terminal& terminal, const TerminalError& error) {
  if (error.kind != TerminalErrorKind::Io) return error.message();
  const std::optional<std::string> destination = terminal.terminal_stdout_destination();
  if (!destination) return error.message();
  return fmt::format("{}: {}", vq::escape_terminal_controls(vq::utf8_lossy(*destination)), error.detail);
}

namespace {

// Where a write to `path` lands: the end of its chain of symbolic links, so
// that `-o link.s` changes the file the link names and the link stays. A
// relative link target counts from the link's own folder. A chain that
// does not end within 40 links (a loop) is left to the open, which fails.
std::filesystem::path follow_links(const vq::fs::FileSystem& fs, std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    const auto meta = fs.symlink_metadata(path);
    if (!meta || !meta->is_symlink) return path;
    auto target = fs.read_link(path);
    if (!target) return path;
    path = target->is_absolute() ? *target : path.parent_path() / *target;
  }
  return path;
}

}  // namespace

// Replaces the file at `path` only once the new contents are whole: they go
// to a temporary file beside it, which is then renamed into place. A write
// that fails half-way (a full disk, a file-size limit) removes the temporary
// and leaves the old file as it was. What is not a regular file (a device, a
// pipe) is written in place: renaming over it would replace it.
vq::fs::IoResult<void> replace_file(const vq::fs::FileSystem& fs, const std::filesystem::path& requested,
                                    std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = follow_links(fs, requested);
  const auto old = fs.metadata(path);
  // A device or pipe counts as a file too; only a regular one carries the
  // archive attribute (`-o /dev/null` run as root would replace the device).
  if (old && !(old->is_file && old->dos_attributes.archive)) return fs.write(path, bytes);
  // A file its owner may not write is left alone, as an editor would: the
  // rename beside it would otherwise replace it all the same.
  if (old && old->permissions.readonly) {
    return std::unexpected(vq::fs::IoError::with_message(vq::fs::IoErrorKind::PermissionDenied,
                                                         "the file is read-only; not replaced"));
  }
  vq::fs::TempOptions options;
  // Appended piecewise: GCC 12 at -O3 takes "." + string for an overlapping copy.
  options.prefix = ".";
  options.prefix += path.filename().string();
  options.prefix += '.';
  options.suffix = ".partial";
  options.parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  auto temp = fs.create_temp_file(options);
  if (!temp) return std::unexpected(temp.error());
  if (auto written = temp->write_whole(bytes); !written) return written;
  // A file with more than one name keeps them all: it is rewritten in place,
  // but only once the whole text has fitted beside it, so that a full disk
  // fails before the file is touched. The temporary goes first: the space it
  // held is what the rewrite needs.
  if (old && old->nlink > 1) {
    if (auto removed = temp->close(); !removed) return removed;
    return fs.write(path, bytes);
  }
  // The new file keeps the old one's permissions; a new one gets the usual.
  if (auto set = fs.set_permissions(temp->path(), old ? old->permissions : vq::fs::Permissions{});
      !set) {
    return set;
  }
  if (auto moved = temp->persist(path); !moved) return std::unexpected(moved.error());
  return {};
}

bool is_same_file(const vq::fs::FileSystem& fs, const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto first = fs.metadata(a);
  const auto second = fs.metadata(b);
  if (!first || !second || first->ino == 0) return false;
  return first->dev == second->dev && first->ino == second->ino;
}

std::string byte_count_detail(std::uint64_t bytes) { return fmt::format("{} bytes", group_thousands(bytes)); }

void progress_finish_bytes(ProgressReporter& progress, std::uint64_t bytes) {
  progress_finish(progress, true, byte_count_detail(bytes));
}

void close_road(ProgressReporter& progress, std::string_view past, std::uint64_t bytes) {
  progress_finish_detail(progress, fmt::format("{} {} bytes", past, group_thousands(bytes)));
}

void write_output_text(RunState& state, ProgressReporter& progress, std::string_view text) {
  const std::string detail = byte_count_detail(text.size());
  if (!state.output) {
    progress_finish(progress, true, detail);
    write_stdout_or_exit(*state.terminal, StdoutWrite::Text, text);
    return;
  }
  const std::string shown_path = vq::utf8_lossy(*state.output);
  const std::filesystem::path path(*state.output);
  if (auto written = replace_file(*state.fs, path, as_bytes(text)); !written) {
    exit_with_error(state, fmt::format("{}: {}", shown_path, written.error().message()));
  }
  if (state.envelope) push_envelope_output(*state.envelope, shown_path, "artifact", text.size());
  progress_finish(progress, true, fmt::format("{} \u2192 {}", detail, shown_path));
}

void write_table_view(RunState& state, ProgressReporter& progress, std::uint64_t input_bytes, std::string_view view) {
  progress_finish(progress, true, byte_count_detail(input_bytes));
  std::string text = "\n";
  text += view;
  write_stdout_or_exit(*state.terminal, StdoutWrite::Text, text);
}

void emit_listing_output(RunState& state, ProgressReporter& progress, std::string_view kind,
                         std::optional<std::string_view> format, std::string_view text, std::optional<nlohmann::json> summary,
                         std::optional<ListingOffsets> offsets) {
  if (!state.envelope) {
    write_output_text(state, progress, text);
    return;
  }
  push_envelope_listing(*state.envelope, state.input_name, kind, format, text, std::move(offsets));
  if (summary) push_envelope_summary(*state.envelope, state.input_name, kind, std::move(*summary));
  // Without -o the listing leaves the process inside the envelope.
  if (state.output) write_output_text(state, progress, text);
}

// The document with every C1 control and invisible format character as a
// \u escape: JSON may hold them raw, but a terminal or an editor showing the
// document would act on them (a CSI, a direction override in a member
// name). Outside strings a JSON text is ASCII, so each one found is inside
// a string, where the escape stands for the very same character.
std::string escape_invisible_json(std::string text) {
  std::size_t at = 0;
  while (at < text.size() && !disk::invisible_char_at(text, at)) ++at;
  if (at == text.size()) return text;
  std::string out(text, 0, at);
  out.reserve(text.size() + 16);
  while (at < text.size()) {
    if (const auto c = disk::invisible_char_at(text, at)) {
      out += fmt::format("\\u{:04x}", c->code);
      at += c->length;
    } else {
      out += text[at++];
    }
  }
  return out;
}

void finish_json_envelope(RunState& state, ProgressReporter& progress) {
  const std::optional<std::string> raw = zuviz::finish_json_envelope(state.envelope);
  if (!raw) return;
  // The document was lost on the way out (memory ran out half-way, or the
  // JSON library refused a value): the fixed text that says so goes out,
  // and the run fails as for any other error.
  const bool lost = *raw == kJsonFallbackText;
  const std::optional<std::string> text = escape_invisible_json(std::move(*raw));
  progress_finish_bytes(progress, text->size());
  write_stdout_or_exit(*state.terminal, StdoutWrite::Text, *text);
  if (lost) {
    (void)state.terminal->terminal_write_stderr_line(
        fmt::format("{} {}", paint_text(state.style.colour, kErrorLabelStyle, kErrorLabel), "JSON serialization failed"));
    throw RunExit{1};
  }
}

void print_warning(RunState& state, std::string_view raw_message) {
  const std::string message = shown_message(raw_message);
  (void)state.terminal->terminal_write_stderr_line(
      fmt::format("{} {}", paint_text(state.style.colour, kWarningLabelStyle, kWarningLabel), message));
  if (state.envelope) push_envelope_diagnostic(*state.envelope, "warning", message);
}

void print_warnings(RunState& state, std::span<const std::uint32_t> unmatched_comments) {
  for (const std::uint32_t address : unmatched_comments) {
    print_warning(state, unplaced_comment_warning(address));
  }
}

void print_note(Terminal& terminal, bool colour, bool quiet, std::string_view text) {
  if (quiet) return;
  (void)terminal.terminal_write_stderr_line(
      fmt::format("{} {}", paint_text(colour, kNoteLabelStyle, kNoteLabel), text));
}

void exit_with_error(RunState& state, std::string_view message) {
  // The spinner thread must not redraw over (or after) the error line.
  if (state.progress != nullptr) stop_spinner(*state.progress);
  if (state.style.status_line) (void)state.terminal->terminal_write_stderr(kClearLine);
  std::optional<JsonEnvelope> envelope = std::exchange(state.envelope, std::nullopt);
  report_and_exit(*state.terminal, state.style.colour, std::move(envelope), message);
}

void exit_with_error_early(Terminal& terminal, bool colour, std::optional<JsonEnvelope> envelope,
                           std::string_view message) {
  report_and_exit(terminal, colour, std::move(envelope), message);
}

void exit_with_dis_error(RunState& state, const DisError& error) { exit_with_error(state, error.message()); }

void exit_with_message(RunState& state, std::string_view message) { exit_with_error(state, message); }

void exit_offset_past_file(RunState& state, std::uint64_t offset, std::uint64_t file_size) {
  exit_with_error(state, fmt::format("--offset {} is past end of {}-byte file", offset, file_size));
}

void exit_offset_past_boot_sector(RunState& state, std::uint64_t offset, std::uint64_t sector_size) {
  exit_with_error(state, fmt::format("--offset {} is past end of {}-byte boot sector", offset, sector_size));
}

// A loader's error names the file: in a batch of runs the bare text would
// leave the user guessing which input it was about.
void exit_with_loader_error(RunState& state, const DisError& error) {
  exit_with_error(state, fmt::format("{}: {}", vq::escape_terminal_controls(state.input_name), error.message()));
}

void exit_with_cpx_error(RunState& state, const CpxError& error) {
  exit_with_error(state, fmt::format("{}: {}", vq::escape_terminal_controls(state.input_name), error.message()));
}

void exit_with_disk_error(RunState& state, std::string_view disk_error_text) {
  exit_with_error(state, fmt::format("{}: {}", vq::escape_terminal_controls(state.input_name), disk_error_text));
}

void exit_no_input(Terminal& terminal, bool colour, std::optional<JsonEnvelope> envelope) {
  exit_with_error_early(terminal, colour, std::move(envelope), "no input FILE given (see --help)");
}

void exit_read_failure(Terminal& terminal, bool colour, std::optional<JsonEnvelope> envelope,
                       std::string_view input_name, std::string_view io_error_text) {
  exit_with_error_early(terminal, colour, std::move(envelope),
                        fmt::format("{}: {}", vq::escape_terminal_controls(input_name), io_error_text));
}

}  // namespace zuviz::cli
