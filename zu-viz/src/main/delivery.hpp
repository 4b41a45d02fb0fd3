// How a run hands over its product, its warnings and its fatal errors: the
// product to standard output, to the `-o` file or into the JSON envelope;
// warnings and errors to standard error (and into the envelope). Nothing
// else in the run driver writes to the two streams, apart from the notes.
//
// Every operation named `exit_*` writes its text and then throws `RunExit`
// (run_exit.hpp); none of them returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "main/display_style.hpp"
#include "main/terminal.hpp"
#include "report/json_envelope.hpp"
#include "vq/fs/error.hpp"

namespace vq::fs {
class FileSystem;
}

namespace zuviz {
class DisError;
class CpxError;
}  // namespace zuviz

namespace zuviz::cli {

struct ProgressReporter;

// What delivery and fatal-error reporting need once the input is known.
// Besides the terminal it carries the file system that `-o` is written
// through, and the reporter whose spinner must stop before an error line.
struct RunState {
  std::string input_name;
  std::optional<JsonEnvelope> envelope;
  std::shared_ptr<Terminal> terminal;
  DisplayStyle style;
  std::optional<std::string> output;  // the -o path, raw bytes as typed
  std::shared_ptr<vq::fs::FileSystem> fs;
  ProgressReporter* progress = nullptr;
  // The input is what --unpack took out of a data container: a raw image
  // of it does not begin with code.
  bool input_unpacked_data = false;
};

// Which write `write_stdout_or_exit` makes.
enum class StdoutWrite : std::uint8_t { Text, Line };

// Writes `text` to standard output. A reader that went away ends the run
// silently with status 0; any other failure prints "zu-viz: error: failed
// to write to stdout: {}" (unpainted, outside the envelope) and ends with 1.
void write_stdout_or_exit(Terminal& terminal, StdoutWrite how, std::string_view text);

// The display text of a failed write to standard output: the error's own
// text for a terminal, else the file or device it went to and the host's
// reason ("/dev/full: No space left on device").
std::string stdout_failure_text(const Terminal& terminal, const TerminalError& error);

// True for an I/O failure whose message holds "broken pipe" in any case.
bool is_broken_pipe_error(const TerminalError& error);

// "{} bytes" with the count grouped by thousands.
std::string byte_count_detail(std::uint64_t bytes);

// Replaces the file at `path` with `bytes` only once they are written whole
// (through a temporary file beside it); a device or pipe is written in place.
// A symbolic link is followed to the file it names, which keeps its mode; a
// file with more than one name is rewritten in place once the temporary
// holds the whole text; a read-only file is refused (PermissionDenied).
vq::fs::IoResult<void> replace_file(const vq::fs::FileSystem& fs, const std::filesystem::path& path,
                                    std::span<const std::uint8_t> bytes);

// True when both paths name one existing file (same device and inode, links
// followed).
bool is_same_file(const vq::fs::FileSystem& fs, const std::filesystem::path& a, const std::filesystem::path& b);

// Writes the product to `-o` (through the file system) or to standard
// output, and finishes the status-line stage with its size.
void write_output_text(RunState& state, ProgressReporter& progress, std::string_view text);

// Ends the stage with the input's byte count, then writes a drawn inspect
// view to standard output after one empty line, so that it stands apart from
// the status line.
void write_table_view(RunState& state, ProgressReporter& progress, std::uint64_t input_bytes, std::string_view view);

// Delivers one listing: into the envelope when there is one (and then to
// `-o` only when given), otherwise as `write_output_text`.
void emit_listing_output(RunState& state, ProgressReporter& progress, std::string_view kind,
                         std::optional<std::string_view> format, std::string_view text,
                         std::optional<nlohmann::json> summary,
                         std::optional<ListingOffsets> offsets);

// `text`, a JSON document, with each C1 control and invisible format
// character written as a \u escape.
std::string escape_invisible_json(std::string text);
// Prints the envelope, once, at the end of a road, without a line end.
void finish_json_envelope(RunState& state, ProgressReporter& progress);

void progress_finish_bytes(ProgressReporter& progress, std::uint64_t bytes);

// "{past} {bytes} bytes" ("Disassembled 12,345 bytes"), the closing line of
// a road, with the input's size.
void close_road(ProgressReporter& progress, std::string_view past, std::uint64_t bytes);

// A message as it reaches standard error: every control character an
// outside text brought into it (a name, a path, a reader's error) escaped
// as `vq::escape_terminal_controls` shows it, the message's own line breaks
// kept. Escapes already made stay as they are.
std::string shown_message(std::string_view message);

// A part of a note (a file name, a kind), escaped as `shown_message` does
// and painted in the note's text style when colour is on.
std::string shown_note_part(bool colour, std::string_view text);

// One warning per user comment address that matched no listing line.
void print_warnings(RunState& state, std::span<const std::uint32_t> unmatched_comments);

// "zu-viz: warning: {}" on standard error, and a diagnostic in the envelope.
void print_warning(RunState& state, std::string_view message);

// "note: {}" on standard error; `quiet` suppresses it, `--json` does not.
// A note may paint its parts, so it is written as given: the outside names
// in it are escaped where they are painted (`shown_note_part`).
void print_note(Terminal& terminal, bool colour, bool quiet, std::string_view text);

[[noreturn]] void exit_with_error(RunState& state, std::string_view message);
// For failures before `RunState` exists; never clears the status line.
[[noreturn]] void exit_with_error_early(Terminal& terminal, bool colour,
                                        std::optional<JsonEnvelope> envelope,
                                        std::string_view message);

[[noreturn]] void exit_with_dis_error(RunState& state, const DisError& error);
[[noreturn]] void exit_with_message(RunState& state, std::string_view message);
[[noreturn]] void exit_offset_past_file(RunState& state, std::uint64_t offset, std::uint64_t file_size);
[[noreturn]] void exit_offset_past_boot_sector(RunState& state, std::uint64_t offset,
                                               std::uint64_t sector_size);
// The loaders' errors ("{}: {}": the input name, then the error's text).
[[noreturn]] void exit_with_loader_error(RunState& state, const DisError& error);
[[noreturn]] void exit_with_cpx_error(RunState& state, const CpxError& error);
// The disk layer's error arrives as its display text.
[[noreturn]] void exit_with_disk_error(RunState& state, std::string_view disk_error_text);
[[noreturn]] void exit_no_input(Terminal& terminal, bool colour, std::optional<JsonEnvelope> envelope);
[[noreturn]] void exit_read_failure(Terminal& terminal, bool colour, std::optional<JsonEnvelope> envelope,
                                    std::string_view input_name, std::string_view io_error_text);

}  // namespace zuviz::cli
