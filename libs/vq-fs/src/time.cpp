/*
 * Converts between the host clock's nanosecond count and a Timestamp of seconds and nanoseconds,
 * clamping times the host type cannot hold.
 */
#include "vq/fs/time.hpp"

#include <limits>

namespace vq::fs {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

Timestamp SystemClock::now() const {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Floor division keeps the nanoseconds positive before the epoch.
  std::int64_t secs = since / kNanosPerSecond;
  // With since = -1,500,000,000 the division gives -1 and the remainder is -500,000,000; the step
  // below turns that into -2 and 500,000,000.
  std::int64_t nanos = since % kNanosPerSecond;
  if (nanos < 0) {
    secs -= 1;
    nanos += kNanosPerSecond;
  }
  return Timestamp{secs, static_cast<std::uint32_t>(nanos)};
}

std::shared_ptr<Clock> new_system_clock() { return std::make_shared<SystemClock>(); }

TimePoint timestamp_to_system_time(Timestamp t) {
  using Rep = TimePoint::duration::rep;
  static_assert(TimePoint::period::den == kNanosPerSecond && TimePoint::period::num == 1,
                "the host time point is expected to count nanoseconds");
  const auto carry = static_cast<std::int64_t>(t.nanos / kNanosPerSecond);
  const auto nanos = static_cast<Rep>(t.nanos % kNanosPerSecond);
  constexpr Rep kMax = std::numeric_limits<Rep>::max();
  constexpr Rep kMin = std::numeric_limits<Rep>::min();
  // Checked before the carry is added, so that no sum can overflow.
  if (t.secs > (kMax - nanos) / kNanosPerSecond - carry) return TimePoint::max();
  const std::int64_t secs = t.secs + carry;
  if (secs < kMin / kNanosPerSecond) return TimePoint::min();
  return TimePoint(TimePoint::duration(static_cast<Rep>(secs) * kNanosPerSecond + nanos));
}

}  // namespace vq::fs
