/*
 * Checks what the progress reporter writes to stderr while a stage runs, when it finishes and when
 * the whole run closes, along with the elapsed-time and digit-grouping helpers. Tests that need
 * exact text go through Harness, which starts no spinner thread, keeps the clock in a plain field
 * and captures output in a scripted terminal. They start a stage, spin or finish it by hand, and
 * compare the bytes written since the last take. The tests for a switched-off line and for thread
 * shutdown build a reporter with default options instead, because there the thread itself matters.
 */
#include "main/status_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/terminal.hpp"

namespace zuviz::cli {
namespace {

using namespace std::chrono_literals;

// Bold and the colour are two separate escape sequences, and the expected strings need both in
// this order; the single reset in kOff ends the two together.
const std::string kGreenOn = "\x1b[1m\x1b[32m";
const std::string kRedOn = "\x1b[1m\x1b[31m";
const std::string kOff = "\x1b[0m";

DisplayStyle status_style(bool colour, bool unicode, bool status_line = true) {
  DisplayStyle s;
  s.colour = colour;
  s.unicode = unicode;
  s.status_line = status_line;
  return s;
}

// A reporter whose spinner never runs on its own: the test advances the
// animation with progress_spin_once and the time with `now`.
struct Harness {
  // The clock callback captures this, so a Harness has to stay where it was built: a moved or
  // copied one would leave the reporter reading the old object's time.
  explicit Harness(DisplayStyle style) {
    ProgressReporterOptions options;
    options.now = [this] { return now; };
    options.start_spinner = false;
    auto made = new_progress_reporter(style, term, std::move(options));
    EXPECT_TRUE(made.has_value());
    reporter = std::move(*made);
  }

  // Hands back the captured text and empties the capture, so each expectation sees just what was
  // written since the previous call. Tests also call it and drop the result to skip output they
  // don't check.
  std::string take_stderr() {
    std::string text = term->captured_stderr();
    term->clear_captured();
    return text;
  }

  // Starts at the clock's epoch and moves when a test adds to it, which makes elapsed times exact.
  ProgressClock::time_point now{};
  std::shared_ptr<ScriptedTerminal> term = std::make_shared<ScriptedTerminal>();
  // Declared last so that it is destroyed first, while the clock field its callback reads still
  // exists.
  ProgressReporter reporter;
};

TEST(StatusLineStage, SpinnerLineShowsFrameVerbAndTarget) {
  Harness plain(status_style(false, true));
  progress_start(plain.reporter, "Disassembling", "FOO.PRG");
  EXPECT_EQ(plain.take_stderr(), "\r  \u280b Disassembling FOO.PRG");

  Harness painted(status_style(true, true));
  progress_start(painted.reporter, "Disassembling", "FOO.PRG");
  // During a stage the colour covers the verb alone; the frame and the target stay plain.
  EXPECT_EQ(painted.take_stderr(), "\r  \u280b " + kGreenOn + "Disassembling" + kOff + " FOO.PRG");

  Harness no_target(status_style(false, false));
  progress_start(no_target.reporter, "Inspecting", "");
  // An empty target also drops the space before it, so the line ends right after the verb.
  EXPECT_EQ(no_target.take_stderr(), "\r  | Inspecting");
}

TEST(StatusLineStage, AnimationContinuesAcrossStages) {
  Harness h(status_style(false, false));
  progress_spin_once(h.reporter);  // no stage shown: nothing drawn, no frame used
  EXPECT_EQ(h.take_stderr(), "");

  progress_start(h.reporter, "Listing", "A");
  // progress_start has already drawn "|", so the first spin shows the second frame. Four spins
  // return to "|" and the fifth lands on "/".
  const std::vector<std::string> frames = {"/", "-", "\\", "|", "/"};
  std::string expected = "\r  | Listing A";
  for (const std::string& f : frames) {
    progress_spin_once(h.reporter);
    expected += "\r  " + f + " Listing A";
  }
  EXPECT_EQ(h.take_stderr(), expected);

  // A new stage keeps the frame reached so far.
  progress_start(h.reporter, "Listing", "B");
  EXPECT_EQ(h.take_stderr(), "\r  / Listing B");

  Harness u(status_style(false, true));
  progress_start(u.reporter, "V", "");
  // Starting from the first frame, ten spins pass through the other nine and come back to it,
  // which fixes the length of the Unicode cycle at ten.
  for (int i = 0; i < 10; ++i) progress_spin_once(u.reporter);
  progress_start(u.reporter, "W", "");
  const std::string drawn = u.take_stderr();
  // Every redraw begins with a carriage return, so the text from the last one on is the final
  // redraw alone.
  EXPECT_EQ(drawn.substr(drawn.rfind('\r')), "\r  \u280b W");  // ten frames, then round again
  EXPECT_NE(drawn.find("\r  \u280f V"), std::string::npos);
}

TEST(StatusLineStage, ShorterRedrawCoversTheRestInCharacters) {
  Harness h(status_style(true, true));
  // 2 + 1 + 1 + 13 + 1 + 6 = 24 characters in 28 bytes ("Ä", "Ö" and the
  // frame take more than one byte each); colour sequences never count.
  progress_start(h.reporter, "Disassembling", "\u00c4\u00d6.PRG");
  h.take_stderr();
  progress_start(h.reporter, "Listing", "A");  // 2 + 1 + 1 + 7 + 1 + 1 = 13
  // The old line had 24 characters and the new one has 13, so 11 spaces wipe the leftover tail.
  // Counting bytes would give a wrong filler.
  EXPECT_EQ(h.take_stderr(), "\r  \u280b " + kGreenOn + "Listing" + kOff + " A" + std::string(11, ' '));
  progress_start(h.reporter, "Listing", "ABC");  // longer now: no filler
  // This line has 15 characters against the 13 of the one before. The filler spaces are not part
  // of the remembered width; if they were, 24 - 15 = 9 spaces would follow here.
  EXPECT_EQ(h.take_stderr(), "\r  \u280b " + kGreenOn + "Listing" + kOff + " ABC");
}

TEST(StatusLineFinish, MarksAndDetail) {
  struct Case {
    DisplayStyle style;
    bool success;
    std::string detail;
    std::string expected;
  };
  // An empty detail leaves out the brackets altogether. On failure the mark turns red, yet the
  // verb keeps its green.
  const std::vector<Case> cases = {
      {status_style(false, true), true, "12,345 bytes", "\r  \u2713 Disassembling FOO.PRG (12,345 bytes)\n"},
      {status_style(false, false), true, "12,345 bytes", "\r  * Disassembling FOO.PRG (12,345 bytes)\n"},
      {status_style(false, true), false, "", "\r  \u2717 Disassembling FOO.PRG\n"},
      {status_style(false, false), false, "", "\r  x Disassembling FOO.PRG\n"},
      {status_style(true, true), true, "1 bytes",
       "\r  " + kGreenOn + "\u2713" + kOff + " " + kGreenOn + "Disassembling" + kOff + " FOO.PRG (1 bytes)\n"},
      {status_style(true, false), false, "",
       "\r  " + kRedOn + "x" + kOff + " " + kGreenOn + "Disassembling" + kOff + " FOO.PRG\n"},
  };
  for (const Case& c : cases) {
    Harness h(c.style);
    progress_start(h.reporter, "Disassembling", "FOO.PRG");
    // Drops the spinner line so that the comparison below covers the finished line alone.
    h.take_stderr();
    progress_finish(h.reporter, c.success, c.detail);
    EXPECT_EQ(h.take_stderr(), c.expected) << c.detail;
    // The finished line stands; the next spinner wake-up draws nothing.
    progress_spin_once(h.reporter);
    EXPECT_EQ(h.take_stderr(), "");
  }
}

TEST(StatusLineClose, ClosingLineAfterAFinishedStage) {
  Harness h(status_style(false, true));
  progress_start(h.reporter, "Disassembling", "FOO.PRG");
  h.now += 300us;
  progress_finish(h.reporter, true, "12 bytes");
  h.take_stderr();
  h.now += 200us;  // elapsed counts from the reporter's creation, not the stage
  progress_finish_detail(h.reporter, "Disassembled 12 bytes");
  // The clock moved 300 and then 200 microseconds, hence 500. No carriage return leads the line,
  // because the finished stage already ended with a newline.
  EXPECT_EQ(h.take_stderr(), "  \u2713 Disassembled 12 bytes in 500\u00b5s\n");
  EXPECT_FALSE(h.reporter.spinner.joinable());
}

TEST(StatusLineClose, ClosingLineClearsAStandingSpinnerLine) {
  Harness h(status_style(true, false));
  progress_start(h.reporter, "Listing", "Z.ZIP");  // "  | Listing Z.ZIP": 17 characters
  h.take_stderr();
  h.now += 1500ms;
  progress_finish_detail(h.reporter, "Listed 3 members");
  // No progress_finish came first, so the spinner line still stands: it is overwritten with 17
  // spaces and the cursor returns before the closing text. Here one green run covers both mark and
  // text.
  EXPECT_EQ(h.take_stderr(),
            "\r" + std::string(17, ' ') + "\r" + "  " + kGreenOn + "* Listed 3 members in 1.50s" + kOff + "\n");
  // Closed: a late stage is drawn once, without animation.
  progress_start(h.reporter, "Listing", "Y");
  progress_spin_once(h.reporter);
  EXPECT_EQ(h.take_stderr(), "\r  | " + kGreenOn + "Listing" + kOff + " Y");
}

TEST(StatusLineOff, NothingWrittenAndNoThread) {
  auto term = std::make_shared<ScriptedTerminal>();
  // Default options would start the spinner thread, as the thread test below relies on; turning
  // the status line off in the style is what prevents it.
  auto made = new_progress_reporter(status_style(true, true, false), term);
  ASSERT_TRUE(made.has_value());
  ProgressReporter& r = *made;
  EXPECT_FALSE(r.spinner.joinable());
  progress_start(r, "Disassembling", "FOO.PRG");
  progress_spin_once(r);
  progress_finish(r, true, "1 bytes");
  progress_finish_detail(r, "Disassembled 1 bytes");
  EXPECT_EQ(term->captured_stderr(), "");
  EXPECT_EQ(term->captured_stdout(), "");
}

TEST(StatusLineThread, StoppedAndJoinedOnEveryExit) {
  auto term = std::make_shared<ScriptedTerminal>();
  // Baseline count of terminal owners. Getting back to it shows that neither the reporter nor its
  // thread still holds a reference.
  const long before = term.use_count();

  // Closing the line stops the thread.
  {
    auto made = new_progress_reporter(status_style(false, true), term);
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(made->spinner.joinable());
    progress_start(*made, "Disassembling", "FOO.PRG");
    progress_finish_detail(*made, "Disassembled 0 bytes");
    EXPECT_FALSE(made->spinner.joinable());
  }
  EXPECT_EQ(term.use_count(), before);

  // An unwinding exit (the run driver's way out) joins it too: once the
  // reporter is gone, no thread still holds the terminal.
  try {
    auto made = new_progress_reporter(status_style(false, true), term);
    ASSERT_TRUE(made.has_value());
    progress_start(*made, "Disassembling", "FOO.PRG");
    EXPECT_GT(term.use_count(), before);
    // Leaves the block without closing the line, so the reporter's destructor has to stop and join
    // the thread during unwinding.
    throw std::runtime_error("exit");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(term.use_count(), before);
  // Whatever the spinner drew, it drew only whole spinner lines.
  for (const std::string& piece : split_captured_lines(term->captured_stderr())) {
    // How many frames the thread drew depends on timing, so the check is on shape alone: rfind
    // from position 0 tests that the piece starts with a carriage return.
    EXPECT_EQ(piece.rfind('\r', 0), 0u) << piece;
  }
}

TEST(StatusLineFormat, ElapsedTime) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::string expected;
  };
  // Microseconds are cut, so 999,999 ns gives 999, while milliseconds are rounded, so 1499 us
  // gives 1 and 1500 us gives 2. The unit is chosen before rounding: 999,500 us is still under a
  // second and prints as 1000ms, not 1.00s. Seconds carry two decimals and never turn into
  // minutes.
  const std::vector<Case> cases = {
      {0ns, "0\u00b5s"},
      {500us, "500\u00b5s"},
      {999'999ns, "999\u00b5s"},
      {1000us, "1ms"},
      {1499us, "1ms"},
      {1500us, "2ms"},
      {999'500us, "1000ms"},
      {999'999us, "1000ms"},
      {1'000'000us, "1.00s"},
      {1'234'567'891ns, "1.23s"},
      {61s, "61.00s"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_elapsed(c.elapsed), c.expected) << c.elapsed.count();
}

TEST(StatusLineFormat, GroupThousands) {
  struct Case {
    std::uint64_t value;
    std::string expected;
  };
  // The edges are a value just below the first comma, a full leading group that must not get a
  // comma in front, and the largest 64-bit value.
  const std::vector<Case> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {1234567, "1,234,567"},
      {100000, "100,000"},
      {18'446'744'073'709'551'615ull, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_thousands(c.value), c.expected);
}

}  // namespace
}  // namespace zuviz::cli
