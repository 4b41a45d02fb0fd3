// Test doubles for the in-memory file system: a clock that stands still
// until a test moves it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "vq/fs/time.hpp"

namespace vq::fs::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(Timestamp t) : secs_(t.secs), nanos_(t.nanos) {}
  std::string debug_string() const override { return "FixedClock"; }
  Timestamp now() const override { return Timestamp{secs_.load(), nanos_.load()}; }
  void set(Timestamp t) {
    secs_ = t.secs;
    nanos_ = t.nanos;
  }

 private:
  std::atomic<std::int64_t> secs_;
  std::atomic<std::uint32_t> nanos_;
};

inline std::shared_ptr<FixedClock> fixed_clock(std::int64_t secs, std::uint32_t nanos = 0) {
  return std::make_shared<FixedClock>(Timestamp{secs, nanos});
}

}  // namespace vq::fs::testing
