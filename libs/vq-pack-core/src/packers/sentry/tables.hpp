// The Sentry code tables the decoder and the packers share.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vq::pack {

// A table value is two index bits k, then bits[k] bits added to base[k].
struct SentryTableEntry {
  unsigned bits;
  std::uint32_t base;
};
using SentryTable = std::array<SentryTableEntry, 4>;

inline constexpr SentryTable kSentryShortOffset{{{4, 1}, {5, 17}, {7, 49}, {9, 177}}};
inline constexpr SentryTable kSentryLongLength{{{2, 6}, {3, 10}, {5, 18}, {9, 50}}};
inline constexpr SentryTable kSentryLongOffset{{{5, 1}, {8, 33}, {9, 289}, {13, 801}}};

// Literal runs of 3 and more: a level of `bits` bits whose value v != 0
// gives v + base bytes; zero goes on to the next level.
struct SentryRunLevel {
  unsigned bits;
  std::uint32_t base;
};
inline constexpr SentryRunLevel kSentryRunLevels[] = {{2, 2}, {3, 5}, {4, 12}, {5, 27}};

inline constexpr std::uint32_t kSentryMaxRun = 58;
inline constexpr std::uint32_t kSentryMaxCopy = 562;

// The releases whose loader a packed program may carry, in the order detect
// tries them.
inline constexpr std::string_view kSentryPrgVersions[] = {"2.05", "2.11", "2.20", "2.30"};

}  // namespace vq::pack
