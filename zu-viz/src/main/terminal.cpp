/*
 * Carries text between the tool and its user, either over C streams or against an in-memory script
 * that records output and plays back answers. The base class builds line output and yes/no
 * questions from the basic write and prompt calls, so both kinds of terminal share that behaviour.
 * Failures come back as TerminalError values, and end of input is reported as a cancellation,
 * apart from real I/O errors. The scripted terminal guards its output, answers and commands with
 * separate mutexes, so a background writer can be captured too.
 */
#include "main/terminal.hpp"
#include "core/text_fields.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>
#include <vq/base/ascii.hpp>

namespace zuviz::cli {

namespace {

// Names of the capabilities the host terminal refuses, as they appear in the error message.
constexpr std::string_view kSecretInput = "secret input";
constexpr std::string_view kRawMode = "raw mode";
constexpr std::string_view kAlternateScreen = "alternate screen";
constexpr std::string_view kCursorControl = "cursor control";

// The host failure's own wording, as callers search it ("broken pipe").
TerminalError host_io_error(int err, std::string_view fallback) {
  // A stream call can fail without setting errno; the fallback then replaces a misleading
  // "success" text.
  if (err == 0) return TerminalError::io(std::string(fallback));
  return TerminalError::io(std::generic_category().message(err));
}

// Writes every byte and flushes, holding the stream's lock so that a
// concurrent writer (the status-line thread) cannot cut into the text.
TerminalResult write_and_flush(std::FILE* stream, std::string_view text) {
  // The stdio calls inside take this same lock again, which is allowed because it counts its
  // owner's nested locks.
  flockfile(stream);
  // Cleared first, so that a value left by some earlier call is not reported as the cause.
  errno = 0;
  // Empty text skips the write but still flushes what the stream holds.
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (ok) ok = std::fflush(stream) == 0;
  // Saved before clearerr and the unlock, which could change it.
  const int err = errno;
  if (!ok) std::clearerr(stream);  // a later write must be tried afresh
  funlockfile(stream);
  if (!ok) return std::unexpected(host_io_error(err, "write failed"));
  return {};
}

bool is_tty(std::FILE* stream) {
  // A stream with no descriptor behind it yields a negative number and counts as no terminal.
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

// Only presence counts: a variable set to the empty string is present.
bool env_present(const char* name) { return std::getenv(name) != nullptr; }


}  // namespace

std::string TerminalError::message() const {
  switch (kind) {
    case TerminalErrorKind::Io:
      return fmt::format("terminal I/O error: {}", detail);
    case TerminalErrorKind::Canceled:
      return "prompt was canceled or EOF reached";
    case TerminalErrorKind::Unsupported:
      return fmt::format("unsupported terminal capability: {}", detail);
  }
  // Reached only by a kind outside the enumerators.
  return "internal: unknown terminal error";
}

TerminalResult Terminal::terminal_write_stdout_line(std::string_view text) {
  // Text and newline are two separate writes. If the first fails, its error is returned and no
  // newline is tried.
  if (auto r = terminal_write_stdout(text); !r) return r;
  return terminal_write_stdout("\n");
}

TerminalResult Terminal::terminal_write_stderr_line(std::string_view text) {
  if (auto r = terminal_write_stderr(text); !r) return r;
  return terminal_write_stderr("\n");
}

std::expected<bool, TerminalError> Terminal::terminal_confirm(std::string_view question,
                                                               bool default_yes) {
  const std::string prompt = fmt::format("{} {}: ", question, default_yes ? "[Y/n]" : "[y/N]");
  auto answer = terminal_prompt_line(prompt);
  // A cancelled prompt is passed on as an error and never taken for the default answer.
  if (!answer) return std::unexpected(std::move(answer.error()));
  const std::string word = vq::ascii_lowercase(trim_white(*answer));
  if (word == "y" || word == "yes") return true;
  if (word == "n" || word == "no") return false;
  // An empty or unrecognised reply selects the default without asking again: "maybe" after "[y/N]"
  // means no, while "YES" is lowercased and means yes.
  return default_yes;
}

// Default for terminals that cannot tell where their output goes; the host terminal overrides it.
std::optional<std::string> Terminal::terminal_stdout_destination() const { return std::nullopt; }

// ---- HostTerminal -----------------------------------------------------------

HostTerminal::HostTerminal() : HostTerminal(stdin, stdout, stderr) {}

HostTerminal::HostTerminal(std::FILE* in, std::FILE* out, std::FILE* err)
    : in_(in), out_(out), err_(err) {}

TerminalResult HostTerminal::terminal_write_stdout(std::string_view text) {
  return write_and_flush(out_, text);
}

TerminalResult HostTerminal::terminal_write_stderr(std::string_view text) {
  return write_and_flush(err_, text);
}

std::expected<std::string, TerminalError> HostTerminal::terminal_prompt_line(std::string_view prompt) {
  // The write flushes, so the prompt is visible before the read blocks. If it cannot be shown, no
  // input is consumed.
  if (auto r = terminal_write_stdout(prompt); !r) return std::unexpected(std::move(r.error()));
  char* buffer = nullptr;
  std::size_t capacity = 0;
  errno = 0;
  // getline allocates and grows the buffer itself, so it has to be freed on every path, a failed
  // read included.
  const ssize_t got = getline(&buffer, &capacity, in_);
  const int err = errno;
  if (got < 0) {
    std::free(buffer);
    // A negative result means either failure or end of input; the stream's error flag tells them
    // apart. Clearing it lets a later prompt try again.
    if (std::ferror(in_) != 0) {
      std::clearerr(in_);
      return std::unexpected(host_io_error(err, "read failed"));
    }
    return std::unexpected(TerminalError::canceled());
  }
  // Built from the returned length, not up to a terminator, so a zero byte in the input does not
  // cut the line short.
  std::string line(buffer, static_cast<std::size_t>(got));
  std::free(buffer);
  // Drops one line ending, "\n" or "\r\n": the five bytes "yes\r\n" become "yes". A "\r" with no
  // newline after it, as on an unfinished last line, is kept.
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return line;
}

std::expected<std::string, TerminalError> HostTerminal::terminal_read_secret(std::string_view) {
  // Refuses before showing the prompt or reading anything, so a secret is never echoed through the
  // ordinary line input.
  return std::unexpected(TerminalError::unsupported(std::string(kSecretInput)));
}

bool HostTerminal::terminal_stdout_is_terminal() const { return is_tty(out_); }

bool HostTerminal::terminal_stderr_is_terminal() const { return is_tty(err_); }

std::optional<std::string> HostTerminal::terminal_stdout_destination() const {
  const int fd = fileno(out_);
  // Only redirected output has a destination worth naming; a terminal or a stream without a
  // descriptor gives none.
  if (fd < 0 || isatty(fd) == 1) return std::nullopt;
  // The descriptor's link in /proc names the file, device or pipe behind it.
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  std::array<char, 4096> target{};
  const ssize_t got = readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long name off silently and adds no terminator. A result that fills all 4096
  // bytes may be cut, so it is dropped; 4095 is the longest name returned.
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(got));
}

std::optional<std::uint64_t> HostTerminal::terminal_size_hint() const { return std::nullopt; }

bool HostTerminal::terminal_colour_enabled() const {
  // The order is the precedence: NO_COLOR wins even when CLICOLOR_FORCE is present too, and only
  // without both does it depend on standard output being a terminal.
  if (env_present("NO_COLOR")) return false;
  if (env_present("CLICOLOR_FORCE")) return true;
  return terminal_stdout_is_terminal();
}

TerminalResult HostTerminal::terminal_enter_raw_mode() {
  // This and the screen and cursor calls below change nothing on the host and always fail, so
  // callers must be able to go on without them.
  return std::unexpected(TerminalError::unsupported(std::string(kRawMode)));
}

TerminalResult HostTerminal::terminal_leave_raw_mode() {
  return std::unexpected(TerminalError::unsupported(std::string(kRawMode)));
}

TerminalResult HostTerminal::terminal_enter_alternate_screen() {
  return std::unexpected(TerminalError::unsupported(std::string(kAlternateScreen)));
}

TerminalResult HostTerminal::terminal_leave_alternate_screen() {
  return std::unexpected(TerminalError::unsupported(std::string(kAlternateScreen)));
}

TerminalResult HostTerminal::terminal_hide_cursor() {
  return std::unexpected(TerminalError::unsupported(std::string(kCursorControl)));
}

TerminalResult HostTerminal::terminal_show_cursor() {
  return std::unexpected(TerminalError::unsupported(std::string(kCursorControl)));
}

// ---- ScriptedTerminal -------------------------------------------------------

ScriptedTerminal::ScriptedTerminal(const ScriptedTerminalSetup& setup) : setup_(setup) {}

// Copies the contents but not the mutexes, which cannot be copied; the new object starts with its
// own. Each group is copied under its own lock, one after another and never nested, so no lock
// order can deadlock. Text written meanwhile may show up in one group and not in another.
ScriptedTerminal::ScriptedTerminal(const ScriptedTerminal& other, SnapshotTag)
    : Terminal(), setup_(other.setup_) {
  {
    std::scoped_lock lock(other.out_mutex_);
    out_ = other.out_;
  }
  {
    std::scoped_lock lock(other.err_mutex_);
    err_ = other.err_;
  }
  {
    std::scoped_lock lock(other.answers_mutex_);
    answers_ = other.answers_;
  }
  // Held to the end of the constructor, so the command list and the three flags agree with each
  // other.
  std::scoped_lock lock(other.commands_mutex_);
  commands_ = other.commands_;
  raw_mode_ = other.raw_mode_;
  alternate_screen_ = other.alternate_screen_;
  cursor_hidden_ = other.cursor_hidden_;
}

// The result is constructed directly in the caller's object, so the class needs no move despite
// its mutexes.
ScriptedTerminal ScriptedTerminal::snapshot() const { return ScriptedTerminal(*this, SnapshotTag{}); }

TerminalResult ScriptedTerminal::terminal_write_stdout(std::string_view text) {
  std::scoped_lock lock(out_mutex_);
  out_.append(text);
  return {};
}

TerminalResult ScriptedTerminal::terminal_write_stderr(std::string_view text) {
  std::scoped_lock lock(err_mutex_);
  err_.append(text);
  return {};
}

std::expected<std::string, TerminalError> ScriptedTerminal::terminal_prompt_line(std::string_view prompt) {
  (void)terminal_write_stdout(prompt);
  // Taken after the prompt has been recorded, so the question appears in the captured output even
  // when no answer is left.
  std::scoped_lock lock(answers_mutex_);
  // A script that has run out behaves like end of input, so a test with too few answers gets an
  // error and does not hang.
  if (answers_.empty()) return std::unexpected(TerminalError::canceled());
  std::optional<std::string> entry = std::move(answers_.front());
  answers_.pop_front();
  // An entry without text is a scripted cancellation. It has already left the queue, so the next
  // prompt gets the answer behind it.
  if (!entry) return std::unexpected(TerminalError::canceled());
  return std::move(*entry);
}

std::expected<std::string, TerminalError> ScriptedTerminal::terminal_read_secret(std::string_view prompt) {
  // Secrets come from the same queue as ordinary answers, in the order they were pushed, and their
  // prompt is captured as well.
  return terminal_prompt_line(prompt);
}

bool ScriptedTerminal::terminal_stdout_is_terminal() const { return setup_.stdout_is_terminal; }

bool ScriptedTerminal::terminal_stderr_is_terminal() const {
  // Standard error follows standard output unless the setup states it separately.
  return setup_.stderr_is_terminal.value_or(setup_.stdout_is_terminal);
}

std::optional<std::uint64_t> ScriptedTerminal::terminal_size_hint() const { return setup_.size_hint; }

bool ScriptedTerminal::terminal_colour_enabled() const { return setup_.colour_enabled; }

TerminalResult ScriptedTerminal::record(TerminalCommand command) {
  // One lock covers both the log and the flags, so a reader never sees a command without its
  // effect. Repeating a command logs it again but leaves the flag as it was.
  std::scoped_lock lock(commands_mutex_);
  commands_.push_back(command);
  switch (command) {
    case TerminalCommand::EnterRawMode: raw_mode_ = true; break;
    case TerminalCommand::LeaveRawMode: raw_mode_ = false; break;
    case TerminalCommand::EnterAlternateScreen: alternate_screen_ = true; break;
    case TerminalCommand::LeaveAlternateScreen: alternate_screen_ = false; break;
    case TerminalCommand::HideCursor: cursor_hidden_ = true; break;
    case TerminalCommand::ShowCursor: cursor_hidden_ = false; break;
  }
  return {};
}

TerminalResult ScriptedTerminal::terminal_enter_raw_mode() { return record(TerminalCommand::EnterRawMode); }
TerminalResult ScriptedTerminal::terminal_leave_raw_mode() { return record(TerminalCommand::LeaveRawMode); }
TerminalResult ScriptedTerminal::terminal_enter_alternate_screen() {
  return record(TerminalCommand::EnterAlternateScreen);
}
TerminalResult ScriptedTerminal::terminal_leave_alternate_screen() {
  return record(TerminalCommand::LeaveAlternateScreen);
}
TerminalResult ScriptedTerminal::terminal_hide_cursor() { return record(TerminalCommand::HideCursor); }
TerminalResult ScriptedTerminal::terminal_show_cursor() { return record(TerminalCommand::ShowCursor); }

void ScriptedTerminal::push_answer(std::string answer) {
  std::scoped_lock lock(answers_mutex_);
  answers_.emplace_back(std::move(answer));
}

void ScriptedTerminal::push_no_answer() {
  std::scoped_lock lock(answers_mutex_);
  // Queues a cancellation between real answers. After pushing "y" and then this, the first prompt
  // returns "y" and the second is cancelled.
  answers_.emplace_back(std::nullopt);
}

std::string ScriptedTerminal::captured_stdout() const {
  // Returns a copy made under the lock, so the caller can examine it while another thread goes on
  // writing.
  std::scoped_lock lock(out_mutex_);
  return out_;
}

std::string ScriptedTerminal::captured_stderr() const {
  std::scoped_lock lock(err_mutex_);
  return err_;
}

std::vector<std::string> ScriptedTerminal::stdout_lines() const { return split_captured_lines(captured_stdout()); }

std::vector<std::string> ScriptedTerminal::stderr_lines() const { return split_captured_lines(captured_stderr()); }

// Empties the captured text only; queued answers, logged commands and the mode flags stay.
void ScriptedTerminal::clear_captured() {
  {
    std::scoped_lock lock(out_mutex_);
    out_.clear();
  }
  std::scoped_lock lock(err_mutex_);
  err_.clear();
}

std::vector<TerminalCommand> ScriptedTerminal::commands() const {
  std::scoped_lock lock(commands_mutex_);
  return commands_;
}

bool ScriptedTerminal::raw_mode() const {
  // Reads the state left by the last enter or leave command; the full history is in commands().
  std::scoped_lock lock(commands_mutex_);
  return raw_mode_;
}

bool ScriptedTerminal::alternate_screen() const {
  std::scoped_lock lock(commands_mutex_);
  return alternate_screen_;
}

bool ScriptedTerminal::cursor_hidden() const {
  std::scoped_lock lock(commands_mutex_);
  return cursor_hidden_;
}

std::vector<std::string> split_captured_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    // Without a newline, find returns npos and substr takes all that remains.
    std::string_view piece = text.substr(0, nl);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.emplace_back(piece);
    // Ends after an unterminated last piece. A final newline adds no empty line: "a\r\nb" gives
    // "a" and "b", "a\n" gives just "a", "\n\n" gives two empty lines and empty text gives none.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace zuviz::cli
