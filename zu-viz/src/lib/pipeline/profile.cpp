#include "pipeline/profile.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

namespace zuviz {
namespace {

// A monotonic clock cannot go backwards, but an injected one may; a negative
// span counts as nothing rather than as a negative time.
double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

StageProfiler::StageProfiler(bool enabled, ProfileClock clock, ProfileSink sink)
    : enabled_(enabled), clock_(std::move(clock)), sink_(std::move(sink)) {
  start_ = clock_();
  last_ = start_;
}

void StageProfiler::close_stage(std::string_view name) {
  if (!enabled_) return;
  // One reading serves both fields, so each line's cumulative time is the
  // sum of the stage times so far.
  const auto now = clock_();
  const double stage = seconds_between(last_, now);
  const double total = seconds_between(start_, now);
  if (now > last_) last_ = now;
  sink_(format_profile_line(name, stage, total));
}

std::string format_profile_line(std::string_view stage, double stage_seconds,
                                double cumulative_seconds) {
  return fmt::format("zu-viz profile: {:>28}  {:>8.3f}s  (cum {:>8.3f}s)\n", stage,
                     stage_seconds, cumulative_seconds);
}

}  // namespace zuviz
