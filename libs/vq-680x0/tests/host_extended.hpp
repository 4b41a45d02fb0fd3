// The host's x87 80-bit long double as an oracle for extended values: it
// keeps the same sign, exponent and explicit-integer-bit mantissa, and its
// arithmetic rounds by the current host mode. The host weighs an exponent-0
// denormal one binary place higher than this unit does, so results in that
// range are checked by hand, not against the host.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vq/m68k/extended.hpp"
#include "vq/testing/support.hpp"

namespace vq::m68k::host {

inline constexpr bool kHostIsX87 = std::numeric_limits<long double>::digits == 64;

// Skips, or under CI fails, a test that needs the x87 format.
#define REQUIRE_X87()                                                                       \
  do {                                                                                      \
    if (!::vq::m68k::host::kHostIsX87) {                                                    \
      if (::vq::testing::in_ci()) FAIL() << "long double is not the 80-bit extended format"; \
      GTEST_SKIP() << "long double is not the 80-bit extended format";                      \
    }                                                                                       \
  } while (0)

struct HostRounding {
  RoundingMode mode;
  int host;
};
inline constexpr HostRounding kModes[] = {{RoundingMode::Nearest, FE_TONEAREST},
                                          {RoundingMode::TowardZero, FE_TOWARDZERO},
                                          {RoundingMode::TowardMinus, FE_DOWNWARD},
                                          {RoundingMode::TowardPlus, FE_UPWARD}};

// Restores to-nearest however a test ends.
struct RoundingScope {
  explicit RoundingScope(int mode) { std::fesetround(mode); }
  ~RoundingScope() { std::fesetround(FE_TONEAREST); }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;
};

inline ExtendedValue from_host(long double x) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &x, sizeof x);
  ExtendedValue v;
  std::memcpy(&v.mantissa, raw, 8);
  std::uint16_t head = 0;
  std::memcpy(&head, raw + 8, 2);
  v.exponent = head & 0x7FFF;
  v.sign = static_cast<std::uint8_t>(head >> 15);
  return v;
}

inline long double to_host(const ExtendedValue& v) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &v.mantissa, 8);
  const auto head = static_cast<std::uint16_t>((v.sign == 1 ? 0x8000 : 0) | v.exponent);
  std::memcpy(raw + 8, &head, 2);
  long double x = 0;
  std::memcpy(&x, raw, sizeof x);
  return x;
}

}  // namespace vq::m68k::host
