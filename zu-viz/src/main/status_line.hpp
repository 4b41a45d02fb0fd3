// The status line on standard error: a spinner, the stage verb and its
// target, redrawn in place by a background thread while a stage runs; a mark
// and a detail when the stage finishes; a closing line with the elapsed time
// of the whole run. With the status line off nothing is written and no thread
// exists.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "main/display_style.hpp"

namespace zuviz::cli {

class Terminal;

using ProgressClock = std::chrono::steady_clock;

// The stage record shared by the run driver's thread and the spinner thread.
struct ProgressState;

struct ProgressReporterOptions {
  // Where "now" comes from; the steady clock unless a test supplies its own.
  std::function<ProgressClock::time_point()> now;
  // Off: the status line is drawn only when an operation asks, and the
  // animation advances only through `progress_spin_once`.
  bool start_spinner = true;
};

// One per run, owned by the run driver. Destroying it stops and joins the
// spinner thread, so every way out of the run (a `RunExit` unwind included)
// leaves no thread behind.
struct ProgressReporter {
  ProgressReporter() = default;
  ProgressReporter(ProgressReporter&&) noexcept = default;
  ProgressReporter& operator=(ProgressReporter&&) noexcept = default;
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;
  ~ProgressReporter();

  std::function<ProgressClock::time_point()> now;
  ProgressClock::time_point started{};
  std::shared_ptr<ProgressState> state;
  std::jthread spinner;
  bool status_line = false;
  bool colour = false;
};

// Starts the spinner thread when the style has the status line on. The only
// failure is a thread that cannot be started, reported as an "internal: "
// message for the run driver's fatal-error path.
std::expected<ProgressReporter, std::string> new_progress_reporter(
    const DisplayStyle& style, std::shared_ptr<Terminal> terminal,
    ProgressReporterOptions options = {});

void progress_start(ProgressReporter& reporter, std::string_view verb, std::string_view target);
// Ends the shown stage with the success or failure mark and the optional
// detail, and leaves that line standing.
void progress_finish(ProgressReporter& reporter, bool success, std::string_view detail);
// Stops the spinner, clears the line and writes "  {mark} {summary} in {elapsed}".
void progress_finish_detail(ProgressReporter& reporter, std::string_view summary);
// Sets the stop flag and joins the spinner thread if one is still held.
void stop_spinner(ProgressReporter& reporter);

// One wake-up of the spinner: when a stage is shown, advance the frame and
// redraw; nothing once the spinner has been stopped. The spinner thread does
// the same every 80 ms.
void progress_spin_once(ProgressReporter& reporter);

// "{}µs" below a millisecond, "{}ms" (nearest, halves up) below a second,
// "{:.2f}s" from one second on.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// 1234567 -> "1,234,567".
std::string group_thousands(std::uint64_t value);

}  // namespace zuviz::cli
