// Stage timing of one pipeline run. With VQ_DIS_PROFILE present at the start
// of the run, each stage's closing writes one "zu-viz profile: " line: the
// stage name, the time since the previous closing and the time since the
// start. A stage that is skipped writes nothing, so its time counts towards
// the next line written. With profiling off the clock is not read at the
// closings at all.
//
// The library does not print on its own account: the lines go to the sink the
// caller gives (the tool's standard error), and the clock is a parameter so
// that the arithmetic can be checked without sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace zuviz {

using ProfileClock = std::function<std::chrono::steady_clock::time_point()>;
// Takes one finished profile line, its line end included.
using ProfileSink = std::function<void(std::string_view line)>;

inline constexpr std::string_view kProfileVariable = "VQ_DIS_PROFILE";

class StageProfiler {
 public:
  // Takes the start time now, also when profiling is off (the run's clock).
  StageProfiler(bool enabled, ProfileClock clock, ProfileSink sink);

  bool enabled() const { return enabled_; }

  // Closes the stage `name`: one line when profiling is on.
  void close_stage(std::string_view name);

 private:
  bool enabled_;
  ProfileClock clock_;
  ProfileSink sink_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// The line of one closing, both times in seconds.
std::string format_profile_line(std::string_view stage, double stage_seconds,
                                double cumulative_seconds);

}  // namespace zuviz
