// The one way the tool reaches the user's terminal: writes to standard output
// and standard error, line prompts, yes/no questions, "is a terminal" tests,
// the colour query and the full-screen capabilities. `HostTerminal` is the
// process's own streams; `ScriptedTerminal` keeps everything in memory so that
// a whole run can be driven and inspected inside one process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz::cli {

enum class TerminalErrorKind : std::uint8_t {
  Io,           // detail: the host failure's own text
  Canceled,     // no detail
  Unsupported,  // detail: the capability's name
};

struct TerminalError {
  TerminalErrorKind kind = TerminalErrorKind::Io;
  std::string detail;

  static TerminalError io(std::string message) { return {TerminalErrorKind::Io, std::move(message)}; }
  static TerminalError canceled() { return {TerminalErrorKind::Canceled, {}}; }
  static TerminalError unsupported(std::string capability) {
    return {TerminalErrorKind::Unsupported, std::move(capability)};
  }

  std::string message() const;

  friend bool operator==(const TerminalError&, const TerminalError&) = default;
};

using TerminalResult = std::expected<void, TerminalError>;

// The order of the virtual functions is the order of the interface's
// dispatch table; keep it.
class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual TerminalResult terminal_write_stdout(std::string_view text) = 0;
  virtual TerminalResult terminal_write_stdout_line(std::string_view text);
  virtual TerminalResult terminal_write_stderr(std::string_view text) = 0;
  virtual TerminalResult terminal_write_stderr_line(std::string_view text);
  virtual std::expected<std::string, TerminalError> terminal_prompt_line(std::string_view prompt) = 0;
  virtual std::expected<std::string, TerminalError> terminal_read_secret(std::string_view prompt) = 0;
  // "{question} [Y/n]: " or "[y/N]"; y/yes and n/no in any ASCII case after
  // trimming white space, anything else is the default.
  virtual std::expected<bool, TerminalError> terminal_confirm(std::string_view question, bool default_yes);
  virtual bool terminal_stdout_is_terminal() const = 0;
  virtual bool terminal_stderr_is_terminal() const = 0;
  virtual std::optional<std::uint64_t> terminal_size_hint() const = 0;
  virtual bool terminal_colour_enabled() const = 0;
  virtual TerminalResult terminal_enter_raw_mode() = 0;
  virtual TerminalResult terminal_leave_raw_mode() = 0;
  virtual TerminalResult terminal_enter_alternate_screen() = 0;
  virtual TerminalResult terminal_leave_alternate_screen() = 0;
  virtual TerminalResult terminal_hide_cursor() = 0;
  virtual TerminalResult terminal_show_cursor() = 0;
  // What standard output goes to when it is no terminal, as the host names
  // it ("/dev/full", "/tmp/out.s", "pipe:[123]"), so that a failed write can
  // say where it failed; none for a terminal or when the host cannot tell.
  virtual std::optional<std::string> terminal_stdout_destination() const;

 protected:
  Terminal() = default;
  Terminal(const Terminal&) = default;
  Terminal& operator=(const Terminal&) = default;
};

// The process's standard streams. Holds nothing that changes: each write
// takes the stream's stdio lock for its duration, so one call's text is never
// interleaved with another call's on the same stream.
class HostTerminal final : public Terminal {
 public:
  // The process's stdin, stdout and stderr.
  HostTerminal();
  // Other streams in their place, so that the prompt and write paths can be
  // exercised without the process's own console.
  HostTerminal(std::FILE* in, std::FILE* out, std::FILE* err);

  TerminalResult terminal_write_stdout(std::string_view text) override;
  TerminalResult terminal_write_stderr(std::string_view text) override;
  std::expected<std::string, TerminalError> terminal_prompt_line(std::string_view prompt) override;
  std::expected<std::string, TerminalError> terminal_read_secret(std::string_view prompt) override;
  bool terminal_stdout_is_terminal() const override;
  bool terminal_stderr_is_terminal() const override;
  std::optional<std::uint64_t> terminal_size_hint() const override;
  // False when NO_COLOR exists (even empty), else true when CLICOLOR_FORCE
  // exists, else whether standard output is a terminal.
  bool terminal_colour_enabled() const override;
  TerminalResult terminal_enter_raw_mode() override;
  TerminalResult terminal_leave_raw_mode() override;
  TerminalResult terminal_enter_alternate_screen() override;
  TerminalResult terminal_leave_alternate_screen() override;
  TerminalResult terminal_hide_cursor() override;
  TerminalResult terminal_show_cursor() override;
  std::optional<std::string> terminal_stdout_destination() const override;

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

// The mode commands a `ScriptedTerminal` records, by their one-byte codes.
enum class TerminalCommand : std::uint8_t {
  EnterRawMode = 0,
  LeaveRawMode = 1,
  EnterAlternateScreen = 2,
  LeaveAlternateScreen = 3,
  HideCursor = 4,
  ShowCursor = 5,
};

// The fixed answers of a `ScriptedTerminal`, chosen when it is built.
struct ScriptedTerminalSetup {
  bool stdout_is_terminal = false;
  bool colour_enabled = false;
  // None answers the same as standard output.
  std::optional<bool> stderr_is_terminal;
  std::optional<std::uint64_t> size_hint;
};

// An in-memory terminal: keeps what is written, answers prompts from a queue
// and records mode commands. Safe to share between threads.
class ScriptedTerminal final : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(const ScriptedTerminalSetup& setup);

  TerminalResult terminal_write_stdout(std::string_view text) override;
  TerminalResult terminal_write_stderr(std::string_view text) override;
  // Appends the prompt to the captured output, then takes the first queued
  // answer; an empty queue or a queued "no answer" is `Canceled`.
  std::expected<std::string, TerminalError> terminal_prompt_line(std::string_view prompt) override;
  std::expected<std::string, TerminalError> terminal_read_secret(std::string_view prompt) override;
  bool terminal_stdout_is_terminal() const override;
  bool terminal_stderr_is_terminal() const override;
  std::optional<std::uint64_t> terminal_size_hint() const override;
  bool terminal_colour_enabled() const override;
  TerminalResult terminal_enter_raw_mode() override;
  TerminalResult terminal_leave_raw_mode() override;
  TerminalResult terminal_enter_alternate_screen() override;
  TerminalResult terminal_leave_alternate_screen() override;
  TerminalResult terminal_hide_cursor() override;
  TerminalResult terminal_show_cursor() override;

  // Queues an answer for a later prompt.
  void push_answer(std::string answer);
  // Queues an entry that makes its prompt end as if input had ended.
  void push_no_answer();

  std::string captured_stdout() const;
  std::string captured_stderr() const;
  std::vector<std::string> stdout_lines() const;
  std::vector<std::string> stderr_lines() const;
  // Empties both captured texts.
  void clear_captured();

  std::vector<TerminalCommand> commands() const;
  bool raw_mode() const;
  bool alternate_screen() const;
  bool cursor_hidden() const;

  // An independent copy of the whole state.
  ScriptedTerminal snapshot() const;

 private:
  struct SnapshotTag {};
  ScriptedTerminal(const ScriptedTerminal& other, SnapshotTag);

  TerminalResult record(TerminalCommand command);

  ScriptedTerminalSetup setup_;

  mutable std::mutex out_mutex_;
  std::string out_;

  mutable std::mutex err_mutex_;
  std::string err_;

  mutable std::mutex answers_mutex_;
  std::deque<std::optional<std::string>> answers_;

  mutable std::mutex commands_mutex_;
  std::vector<TerminalCommand> commands_;
  bool raw_mode_ = false;
  bool alternate_screen_ = false;
  bool cursor_hidden_ = false;
};

// The lines of a captured text: split at "\n", a "\r" ending a piece is
// dropped, a final "\n" gives no empty last line, an empty text no lines.
std::vector<std::string> split_captured_lines(std::string_view text);

}  // namespace zuviz::cli
