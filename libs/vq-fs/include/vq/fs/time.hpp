// The time source of the in-memory file system. It never reads the host
// clock itself: it asks a shared `Clock`, so that a fixed clock makes node
// times reproducible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vq/fs/traits.hpp"

namespace vq::fs {

// Seconds and nanoseconds since 1970-01-01 00:00:00 UTC in floor form: half
// a second before the epoch is {-1, 500000000}.
struct Timestamp {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;  // 0..999'999'999

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string debug_string() const = 0;
  // Callable from any thread; takes no lock of a file system.
  virtual Timestamp now() const = 0;

 protected:
  Clock() = default;
};

class SystemClock final : public Clock {
 public:
  std::string debug_string() const override { return "SystemClock"; }
  Timestamp now() const override;
};

std::shared_ptr<Clock> new_system_clock();

// The host time point for `t`. The host type keeps nanoseconds, so nothing
// is dropped; nanoseconds of a second or more carry into the seconds. Times
// beyond the host type's range (some 292 years either side of the epoch)
// become its earliest or latest point rather than wrapping.
TimePoint timestamp_to_system_time(Timestamp t);

}  // namespace vq::fs
