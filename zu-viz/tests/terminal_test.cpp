/*
 * Exercises two terminals with the same kind of interface: a scripted one, which takes answers
 * from a queue and records output and mode commands, and a host one, which works on three stdio
 * streams. The host tests hand it memory streams, so prompts and answers can be checked byte for
 * byte, and turn to a pseudo-terminal or /dev/full where a real device matters. Failures come back
 * as error values with a kind and a fixed text. Environment variables that affect colour are
 * changed through a guard that restores them.
 */
#include "main/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zuviz::cli {
namespace {

// An output stream whose bytes the test can read back.
class MemoryOut {
 public:
  // The stream keeps the addresses of data_ and size_ and writes to them later. Both are declared
  // before stream_, so their initial values are set before the stream is opened and cannot
  // overwrite what it stores.
  MemoryOut() : stream_(open_memstream(&data_, &size_)) {}
  ~MemoryOut() {
    // Closing comes first because it may still write to the buffer and update data_; the buffer
    // belongs to this object and is freed afterwards.
    std::fclose(stream_);
    std::free(data_);
  }
  // A copy would close the same stream and free the same buffer a second time.
  MemoryOut(const MemoryOut&) = delete;
  MemoryOut& operator=(const MemoryOut&) = delete;

  std::FILE* stream() const { return stream_; }
  std::string text() {
    // data_ and size_ are current only after a flush. Reading does not reset the stream, so a
    // later call returns the earlier text as well.
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// An input stream holding `text`; an empty text is an input that has ended.
class MemoryIn {
 public:
  // The stream reads straight from the buffer of text_, so the string must stay unchanged and in
  // place while the stream is open.
  explicit MemoryIn(std::string text) : text_(std::move(text)) {
    // fmemopen refuses an empty buffer; an empty temporary file is the same
    // end of input without leaning on a device node of the machine.
    stream_ = text_.empty() ? std::tmpfile() : fmemopen(text_.data(), text_.size(), "r");
  }
  ~MemoryIn() { std::fclose(stream_); }
  // Deleting the copy operations also leaves the class without a move, which could shift the
  // characters of a short string away from under the stream.
  MemoryIn(const MemoryIn&) = delete;
  MemoryIn& operator=(const MemoryIn&) = delete;

  std::FILE* stream() const { return stream_; }

 private:
  std::string text_;
  std::FILE* stream_;
};

// Sets or removes an environment variable for one test and puts the old
// state back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string at once, because the pointer from getenv may no longer
    // be valid after the setenv or unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    // An empty string and no value are different states: the first leaves the variable set but
    // empty, the second removes it. The destructor keeps the same distinction when it restores.
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Just the pointer is kept, so the name has to outlive the guard; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// stderr_is_terminal is left unset on purpose of the default: the scripted terminal then answers
// for stderr as it does for stdout.
ScriptedTerminalSetup stdout_tty_setup() {
  ScriptedTerminalSetup setup;
  setup.stdout_is_terminal = true;
  return setup;
}

TEST(TerminalError, DisplayTexts) {
  EXPECT_EQ(TerminalError::io("Broken pipe").message(), "terminal I/O error: Broken pipe");
  EXPECT_EQ(TerminalError::canceled().message(), "prompt was canceled or EOF reached");
  EXPECT_EQ(TerminalError::unsupported("raw mode").message(), "unsupported terminal capability: raw mode");
}

TEST(TerminalConfirm, AnswersAndDefaults) {
  struct Case {
    std::string answer;
    bool default_yes;
    bool expected;
  };
  // After trimming and ignoring case, "y" and "yes" mean yes, "n" and "no" mean no, and anything
  // else gives the default. That is why "maybe" is true with a default of yes and "yes please" is
  // false with a default of no. The capital letter in the prompt shows which default applies.
  const std::vector<Case> cases = {
      {"Y", true, true},          {"YES", true, true},      {"", true, true},
      {"n", true, false},         {"No", true, false},      {"maybe", true, true},
      {"", false, false},         {"y", false, true},       {"  yes\t", false, true},
      {"\u00a0No\u3000", true, false},  // Unicode white space is trimmed too
      {"yes please", false, false}, {"ye", true, true},
  };
  for (const Case& c : cases) {
    ScriptedTerminal term;
    term.push_answer(c.answer);
    auto got = term.terminal_confirm("Overwrite", c.default_yes);
    ASSERT_TRUE(got.has_value()) << c.answer;
    EXPECT_EQ(*got, c.expected) << '"' << c.answer << "\" default " << c.default_yes;
    EXPECT_EQ(term.captured_stdout(), c.default_yes ? "Overwrite [Y/n]: " : "Overwrite [y/N]: ");
  }
}

TEST(TerminalConfirm, MissingAnswerIsCanceledAfterThePrompt) {
  // An empty queue and a queued "no answer" both end in Canceled. The prompt is written before the
  // queue is consulted, so it is captured even when no answer follows.
  ScriptedTerminal empty_queue;
  auto got = empty_queue.terminal_confirm("Overwrite", true);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, TerminalErrorKind::Canceled);
  EXPECT_EQ(empty_queue.captured_stdout(), "Overwrite [Y/n]: ");

  ScriptedTerminal no_answer;
  no_answer.push_no_answer();
  no_answer.push_answer("y");
  EXPECT_EQ(no_answer.terminal_prompt_line("? ").error(), TerminalError::canceled());
  // The queued "no answer" was consumed; the next prompt gets the next entry.
  EXPECT_EQ(no_answer.terminal_prompt_line("? ").value(), "y");
}

TEST(TerminalScripted, ModeCommandsAreRecordedInOrder) {
  ScriptedTerminal term;
  ASSERT_TRUE(term.terminal_enter_alternate_screen());
  EXPECT_TRUE(term.alternate_screen());
  ASSERT_TRUE(term.terminal_leave_alternate_screen());
  EXPECT_FALSE(term.alternate_screen());
  ASSERT_TRUE(term.terminal_enter_raw_mode());
  ASSERT_TRUE(term.terminal_hide_cursor());
  // The list is compared before the two leaving commands below are issued, hence four entries.
  // State flags such as raw_mode() change along with the commands.
  EXPECT_EQ(term.commands(), (std::vector<TerminalCommand>{TerminalCommand::EnterAlternateScreen,
                                                           TerminalCommand::LeaveAlternateScreen,
                                                           TerminalCommand::EnterRawMode,
                                                           TerminalCommand::HideCursor}));
  // The numeric values are pinned too, so renumbering the enumerators would fail here although the
  // comparison by name still passed.
  EXPECT_EQ(static_cast<int>(term.commands()[0]), 2);
  EXPECT_EQ(static_cast<int>(term.commands()[1]), 3);
  EXPECT_TRUE(term.raw_mode());
  EXPECT_TRUE(term.cursor_hidden());
  ASSERT_TRUE(term.terminal_leave_raw_mode());
  ASSERT_TRUE(term.terminal_show_cursor());
  EXPECT_FALSE(term.raw_mode());
  EXPECT_FALSE(term.cursor_hidden());
}

TEST(TerminalScripted, FixedAnswers) {
  ScriptedTerminal plain;
  EXPECT_FALSE(plain.terminal_stdout_is_terminal());
  EXPECT_FALSE(plain.terminal_stderr_is_terminal());
  EXPECT_FALSE(plain.terminal_colour_enabled());
  EXPECT_EQ(plain.terminal_size_hint(), std::nullopt);

  ScriptedTerminal follows_stdout(stdout_tty_setup());
  EXPECT_TRUE(follows_stdout.terminal_stderr_is_terminal());

  // An explicit false for stderr overrides the rule that it follows stdout.
  ScriptedTerminal split(ScriptedTerminalSetup{
      .stdout_is_terminal = true, .colour_enabled = true, .stderr_is_terminal = false, .size_hint = 80});
  EXPECT_TRUE(split.terminal_stdout_is_terminal());
  EXPECT_FALSE(split.terminal_stderr_is_terminal());
  EXPECT_TRUE(split.terminal_colour_enabled());
  EXPECT_EQ(split.terminal_size_hint(), 80u);
}

TEST(TerminalScripted, CapturedTextsAndLines) {
  ScriptedTerminal term;
  ASSERT_TRUE(term.terminal_write_stdout_line("one"));
  ASSERT_TRUE(term.terminal_write_stdout("two\r\nthree"));
  ASSERT_TRUE(term.terminal_write_stderr_line("err"));
  // The captured text keeps the line ends as written, while stdout_lines() strips "\n" and "\r\n"
  // and counts the unfinished "three" as a line.
  EXPECT_EQ(term.captured_stdout(), "one\ntwo\r\nthree");
  EXPECT_EQ(term.stdout_lines(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(term.stderr_lines(), (std::vector<std::string>{"err"}));
  term.clear_captured();
  EXPECT_EQ(term.captured_stdout(), "");
  EXPECT_EQ(term.captured_stderr(), "");
}

TEST(TerminalScripted, SplitLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line end closes a line and does not open another: "a\n" is one line, "a\n\n" is two, and
  // empty text has none.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},  // only one "\r" belongs to the line end
  };
  for (const Case& c : cases) EXPECT_EQ(split_captured_lines(c.text), c.lines) << c.text;
}

TEST(TerminalScripted, SnapshotIsIndependent) {
  ScriptedTerminal term(stdout_tty_setup());
  ASSERT_TRUE(term.terminal_write_stdout("before"));
  term.push_answer("a");
  ASSERT_TRUE(term.terminal_enter_raw_mode());

  // The copy takes the captured text, the modes, the setup and the unread answers. Both objects
  // can then consume "a", which shows that the queue is not shared.
  ScriptedTerminal copy = term.snapshot();
  ASSERT_TRUE(term.terminal_write_stdout(" after"));
  ASSERT_TRUE(term.terminal_leave_raw_mode());
  EXPECT_EQ(term.terminal_prompt_line("").value(), "a");

  EXPECT_EQ(copy.captured_stdout(), "before");
  EXPECT_TRUE(copy.raw_mode());
  EXPECT_TRUE(copy.terminal_stdout_is_terminal());
  EXPECT_EQ(copy.terminal_prompt_line("").value(), "a");
}

TEST(TerminalHost, PromptLineEndsAndEndOfInput) {
  struct Case {
    std::string input;
    std::optional<std::string> answer;  // none: Canceled
  };
  // A "\r" is removed only directly before the "\n", so the one inside "a\rb" stays. A bare "\n"
  // is an empty answer, whereas input that ends before any character is Canceled.
  const std::vector<Case> cases = {
      {"yes\r\n", "yes"},
      {"yes\n", "yes"},
      {"last", "last"},  // a final line without a line end comes back whole
      {"\n", ""},
      {"a\rb\n", "a\rb"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The streams are declared before the terminal, so they are destroyed after it and stay open
    // for as long as it exists.
    MemoryIn in(c.input);
    MemoryOut out;
    MemoryOut err;
    HostTerminal term(in.stream(), out.stream(), err.stream());
    auto got = term.terminal_prompt_line("Name: ");
    EXPECT_EQ(out.text(), "Name: ");
    if (c.answer) {
      ASSERT_TRUE(got.has_value()) << c.input;
      EXPECT_EQ(*got, *c.answer);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), "prompt was canceled or EOF reached");
    }
  }
}

TEST(TerminalHost, ConfirmReadsOneLine) {
  // Both answers go against their defaults, so a result that merely fell back to the default would
  // fail. The second call finds "yes" only if the first stopped at the end of its own line.
  MemoryIn in("No\r\nyes\n");
  MemoryOut out;
  MemoryOut err;
  HostTerminal term(in.stream(), out.stream(), err.stream());
  EXPECT_EQ(term.terminal_confirm("Overwrite", true).value(), false);
  EXPECT_EQ(term.terminal_confirm("Again", false).value(), true);
  EXPECT_EQ(out.text(), "Overwrite [Y/n]: Again [y/N]: ");
}

TEST(TerminalHost, UnsupportedCapabilitiesTouchNothing) {
  MemoryIn in("secret\n");
  MemoryOut out;
  MemoryOut err;
  HostTerminal term(in.stream(), out.stream(), err.stream());

  // The refusal comes without showing the prompt or reading the line, as the checks at the end of
  // the test confirm.
  auto secret = term.terminal_read_secret("Password: ");
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error(), TerminalError::unsupported("secret input"));
  EXPECT_EQ(secret.error().message(), "unsupported terminal capability: secret input");

  using Op = TerminalResult (HostTerminal::*)();
  // Member function pointers let one loop cover the mode calls. Entering and leaving report the
  // same capability name, so the error does not tell which of the two was tried.
  const std::vector<std::pair<Op, std::string>> modes = {
      {&HostTerminal::terminal_enter_raw_mode, "raw mode"},
      {&HostTerminal::terminal_leave_raw_mode, "raw mode"},
      {&HostTerminal::terminal_enter_alternate_screen, "alternate screen"},
      {&HostTerminal::terminal_leave_alternate_screen, "alternate screen"},
      {&HostTerminal::terminal_hide_cursor, "cursor control"},
      {&HostTerminal::terminal_show_cursor, "cursor control"},
  };
  for (const auto& [op, name] : modes) {
    auto r = (term.*op)();
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), TerminalError::unsupported(name));
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(term.terminal_size_hint(), std::nullopt);
  // The input was not read either.
  EXPECT_EQ(term.terminal_prompt_line("").value(), "secret");
}

TEST(TerminalHost, WritesReachTheirStreams) {
  MemoryIn in("");
  MemoryOut out;
  MemoryOut err;
  HostTerminal term(in.stream(), out.stream(), err.stream());
  ASSERT_TRUE(term.terminal_write_stdout("product"));
  // An empty text still gets its line end, which completes "product" from the call before.
  ASSERT_TRUE(term.terminal_write_stdout_line(""));
  ASSERT_TRUE(term.terminal_write_stderr_line("warning"));
  ASSERT_TRUE(term.terminal_write_stderr(""));
  EXPECT_EQ(out.text(), "product\n");
  EXPECT_EQ(err.text(), "warning\n");
}

TEST(TerminalHost, WriteFailureIsIoWithTheHostText) {
  // This device can be opened but refuses the data written to it, which gives a repeatable "no
  // space" error without filling a disk.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  MemoryIn in("");
  MemoryOut out;
  HostTerminal term(in.stream(), out.stream(), full);
  // The few bytes would fit in a stdio buffer, so an error returned from this call means that they
  // were pushed to the device before it answered.
  auto r = term.terminal_write_stderr_line("text");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, TerminalErrorKind::Io);
  EXPECT_EQ(r.error().message(), "terminal I/O error: No space left on device");
  // The stream is usable for the next attempt, which fails the same way.
  EXPECT_EQ(term.terminal_write_stderr("again").error(), r.error());
  std::fclose(full);
}

TEST(TerminalHost, TerminalTestIsPerStream) {
  // The other end can be opened by name only after grantpt and unlockpt. O_NOCTTY keeps this
  // device from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  std::FILE* tty = std::fopen(ptsname(master), "w");
  ASSERT_NE(tty, nullptr);
  MemoryIn in("");
  MemoryOut plain;

  // The same tty serves first as stdout and then as stderr, with a memory stream in the other
  // place, so mixing up the two streams would show.
  HostTerminal stdout_on_tty(in.stream(), tty, plain.stream());
  EXPECT_TRUE(stdout_on_tty.terminal_stdout_is_terminal());
  EXPECT_FALSE(stdout_on_tty.terminal_stderr_is_terminal());

  HostTerminal stderr_on_tty(in.stream(), plain.stream(), tty);
  EXPECT_FALSE(stderr_on_tty.terminal_stdout_is_terminal());
  EXPECT_TRUE(stderr_on_tty.terminal_stderr_is_terminal());

  {
    // With both variables removed, colour depends on the stream alone: a terminal on stdout turns
    // it on, one on stderr does not.
    ScopedEnv no_color("NO_COLOR", std::nullopt);
    ScopedEnv force("CLICOLOR_FORCE", std::nullopt);
    EXPECT_TRUE(stdout_on_tty.terminal_colour_enabled());
    EXPECT_FALSE(stderr_on_tty.terminal_colour_enabled());
  }
  std::fclose(tty);
  close(master);
}

TEST(TerminalHost, ColourQueryHonoursNoColorThenForce) {
  MemoryIn in("");
  MemoryOut out;
  MemoryOut err;
  HostTerminal term(in.stream(), out.stream(), err.stream());  // stdout is not a terminal
  struct Case {
    std::optional<std::string> no_color;
    std::optional<std::string> force;
    bool expected;
  };
  // NO_COLOR is looked at first, then CLICOLOR_FORCE, then the terminal test. Because stdout is a
  // memory stream here, a true result can come only from CLICOLOR_FORCE, and the last row shows
  // the plain fallback.
  const std::vector<Case> cases = {
      {"", "1", false},  // NO_COLOR counts even when empty
      {"1", std::nullopt, false},
      {std::nullopt, "", true},
      {std::nullopt, "0", true},  // CLICOLOR_FORCE counts by presence
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The guards live for one round of the loop, so the settings of one row are undone before the
    // next row applies its own.
    ScopedEnv no_color("NO_COLOR", c.no_color);
    ScopedEnv force("CLICOLOR_FORCE", c.force);
    EXPECT_EQ(term.terminal_colour_enabled(), c.expected)
        << "NO_COLOR=" << c.no_color.value_or("<unset>") << " CLICOLOR_FORCE=" << c.force.value_or("<unset>");
  }
}

}  // namespace
}  // namespace zuviz::cli
