/*
 * Draws and animates one line on standard error by rewriting it in place after a carriage return.
 * The caller's thread and the spinner thread share one ProgressState: starting a stage fills it
 * and draws at once, the spinner then advances the frame every period, and finishing a stage
 * replaces the line and idles the spinner until the next start. Drawing happens under the state's
 * mutex while the spinner may be running. The closing summary joins the spinner first, so nothing
 * can be drawn over it.
 */
#include "main/status_line.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "main/terminal.hpp"
#include "report/table.hpp"
#include "vq/base/text.hpp"

namespace zuviz::cli {

// Held through a shared_ptr by the reporter and the thread alike, so the reporter can be moved
// while the thread runs: the thread never refers to the reporter itself.
struct ProgressState {
  std::shared_ptr<Terminal> terminal;

  // Guards the stage record and every write of the line, so the two threads
  // never interleave their output.
  std::mutex mutex;
  std::string verb;
  std::string target;
  std::uint64_t tick = 0;  // never reset: a new stage continues the animation
  // Characters of the line now on screen, which the next write has to cover; 0 when there is
  // nothing to cover.
  std::uint64_t last_width = 0;
  bool active = false;

  // Atomic because stop_spinner sets it without taking the mutex.
  std::atomic<bool> stop{false};
  // Lets a stop request cut the spinner's sleep short instead of waiting
  // out the 80 ms.
  std::condition_variable_any wake;

  // Both are set before the spinner thread starts and only read afterwards.
  bool unicode = true;
  bool colour = false;
};

namespace {

constexpr auto kSpinnerPeriod = std::chrono::milliseconds(80);

// Indexed by tick modulo the size: at 80 ms a frame, ten frames make a turn in 800 ms and the four
// ASCII ones in 320 ms.
constexpr std::array<std::string_view, 10> kUnicodeFrames = {
    "\u280b", "\u2819", "\u2839", "\u2838", "\u283c", "\u2834", "\u2826", "\u2827", "\u2807", "\u280f",
};
constexpr std::array<std::string_view, 4> kAsciiFrames = {"|", "/", "-", "\\"};

std::string_view success_mark(bool unicode) { return unicode ? "\u2713" : "*"; }
std::string_view failure_mark(bool unicode) { return unicode ? "\u2717" : "x"; }

// Characters as the terminal counts them: one per scalar value, whatever its
// byte length in UTF-8.
std::uint64_t char_width(std::string_view text) { return vq::utf8_char_count(text); }

// The width is kept apart from the painted text because colour sequences add bytes but take no
// room on screen.
struct LineText {
  std::string painted;
  std::uint64_t width = 0;
};

LineText status_line_text(bool colour, std::string_view mark, std::optional<TextStyle> mark_style,
                          std::string_view verb, std::string_view target, std::string_view detail) {
  std::string tail;
  if (!target.empty()) tail = fmt::format(" {}", target);
  if (!detail.empty()) tail += fmt::format(" ({})", detail);

  // Measured on the uncoloured twin of the line. Mark "|", verb "Reading" and target "a.prg" give
  // "  | Reading a.prg", 17 characters with or without colour.
  const std::string plain = fmt::format("  {} {}{}", mark, verb, tail);
  const std::string shown_mark = mark_style ? paint_text(colour, *mark_style, mark) : std::string(mark);
  return {fmt::format("  {} {}{}", shown_mark, paint_text(colour, kBoldGreen, verb), tail), char_width(plain)};
}

std::string with_filler(std::string line, std::uint64_t last_width, std::uint64_t width) {
  // Blanks out the tail of a longer predecessor: after 30 characters, a line of 24 gets six
  // spaces. The caller's leading carriage return is not part of either width.
  if (last_width > width) line.append(static_cast<std::size_t>(last_width - width), ' ');
  return line;
}

// Called with the mutex held.
void redraw_status_line(ProgressState& s) {
  const std::string_view frame =
      s.unicode ? kUnicodeFrames[s.tick % kUnicodeFrames.size()] : kAsciiFrames[s.tick % kAsciiFrames.size()];
  LineText text = status_line_text(s.colour, frame, std::nullopt, s.verb, s.target, {});
  (void)s.terminal->terminal_write_stderr(with_filler("\r" + text.painted, s.last_width, text.width));
  // The filler is left out of the stored width, since those cells are blank by now.
  s.last_width = text.width;
}

// Called with the mutex held.
void spin_locked(ProgressState& s) {
  if (!s.active) return;
  ++s.tick;
  redraw_status_line(s);
}

void spinner_thread_main(std::stop_token stop_token, std::shared_ptr<ProgressState> state) {
  std::unique_lock lock(state->mutex);
  while (!state->stop.load()) {
    // The wait gives up the mutex while it sleeps, which is when the other thread can start or
    // finish a stage. A stop request ends the sleep early.
    state->wake.wait_for(lock, stop_token, kSpinnerPeriod, [&] { return state->stop.load(); });
    // Checked again after waking, so that no frame is drawn once a stop was asked for.
    if (stop_token.stop_requested() || state->stop.load()) break;
    spin_locked(*state);
  }
}

}  // namespace

// Also runs on a moved-from reporter, whose null state and empty thread make the call harmless.
ProgressReporter::~ProgressReporter() { stop_spinner(*this); }

std::expected<ProgressReporter, std::string> new_progress_reporter(const DisplayStyle& style,
                                                                   std::shared_ptr<Terminal> terminal,
                                                                   ProgressReporterOptions options) {
  ProgressReporter reporter;
  reporter.now = options.now ? std::move(options.now) : [] { return ProgressClock::now(); };
  reporter.status_line = style.status_line;
  reporter.colour = style.colour;
  reporter.state = std::make_shared<ProgressState>();
  reporter.state->terminal = std::move(terminal);
  reporter.state->unicode = style.unicode;
  reporter.state->colour = style.colour;
  // The thread gets its own reference to the state, which must be filled in completely before this
  // point.
  if (style.status_line && options.start_spinner) {
    try {
      reporter.spinner = std::jthread(spinner_thread_main, reporter.state);
    } catch (const std::system_error& e) {
      return std::unexpected(fmt::format("internal: the status-line thread could not be started: {}", e.what()));
    }
  }
  // Taken last, so the time needed to start the thread is not counted.
  reporter.started = reporter.now();
  return reporter;
}

void progress_start(ProgressReporter& reporter, std::string_view verb, std::string_view target) {
  if (!reporter.status_line || !reporter.state) return;
  ProgressState& s = *reporter.state;
  std::scoped_lock lock(s.mutex);
  s.verb.assign(verb);
  s.target.assign(target);
  s.active = true;
  // Draws immediately, so even a stage shorter than one spinner period is seen.
  redraw_status_line(s);
}

void progress_finish(ProgressReporter& reporter, bool success, std::string_view detail) {
  if (!reporter.status_line || !reporter.state) return;
  ProgressState& s = *reporter.state;
  std::scoped_lock lock(s.mutex);
  const std::string_view mark = success ? success_mark(s.unicode) : failure_mark(s.unicode);
  LineText text = status_line_text(s.colour, mark, success ? kBoldGreen : kBoldRed, s.verb, s.target, detail);
  (void)s.terminal->terminal_write_stderr_line(with_filler("\r" + text.painted, s.last_width, text.width));
  // The finished line stays and the cursor moves below it, so the next stage has nothing to cover.
  // The thread keeps running but skips its redraws while no stage is active.
  s.last_width = 0;
  s.active = false;
}

void progress_finish_detail(ProgressReporter& reporter, std::string_view summary) {
  if (!reporter.status_line || !reporter.state) return;
  // Must come before the lock below: joining while holding the mutex would deadlock, because the
  // spinner needs it to leave its wait.
  stop_spinner(reporter);
  ProgressState& s = *reporter.state;
  {
    std::scoped_lock lock(s.mutex);
    // Only a stage still in progress is wiped; after progress_finish the width is 0 and its line
    // stands.
    if (s.last_width != 0) {
      std::string clear = "\r";
      clear.append(static_cast<std::size_t>(s.last_width), ' ');
      clear += '\r';
      (void)s.terminal->terminal_write_stderr(clear);
      s.last_width = 0;
    }
    s.active = false;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(reporter.now() - reporter.started);
  const std::string text = fmt::format("{} {} in {}", success_mark(s.unicode), summary, format_elapsed(elapsed));
  (void)s.terminal->terminal_write_stderr_line("  " + paint_text(s.colour, kBoldGreen, text));
}

// May be called repeatedly, as the summary and then the destructor do: the second call finds no
// joinable thread. The stop flag is never cleared, so the animation cannot resume.
void stop_spinner(ProgressReporter& reporter) {
  if (reporter.state) reporter.state->stop.store(true);
  if (reporter.spinner.joinable()) {
    reporter.spinner.request_stop();
    reporter.spinner.join();
  }
  reporter.spinner = std::jthread();
}

void progress_spin_once(ProgressReporter& reporter) {
  // Once stopped there is no spinner left to wake up.
  if (!reporter.status_line || !reporter.state || reporter.state->stop.load()) return;
  std::scoped_lock lock(reporter.state->mutex);
  spin_locked(*reporter.state);
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  // A clock that ran backwards counts as zero instead of wrapping to a huge unsigned value.
  const auto total = elapsed.count() < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(elapsed.count());
  const std::uint64_t secs = total / 1'000'000'000;
  const std::uint64_t nanos = total % 1'000'000'000;
  const std::uint64_t micros = secs * 1'000'000 + nanos / 1000;
  if (micros < 1000) return fmt::format("{}\u00b5s", micros);
  // Microseconds were cut off, milliseconds are rounded: 999,999 ns shows as 999µs, 1,499 µs as
  // 1ms and 1,500 µs as 2ms.
  if (micros < 1'000'000) return fmt::format("{}ms", (micros + 500) / 1000);
  const double seconds = static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
  return fmt::format("{:.2f}s", seconds);
}

std::string group_thousands(std::uint64_t value) { return format_grouped_decimal(value); }

}  // namespace zuviz::cli
