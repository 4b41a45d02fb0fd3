// The Copylock encoder's prefix codes, built from the counting pass's
// counts as the original builds them: for the tests of the construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vq/pack/error.hpp"

namespace vq::pack::copylock_detail {

inline constexpr std::size_t kCopylockSymbols = 257;  // the byte values and the run marker
inline constexpr std::uint32_t kCopylockMarker = 256;

// One symbol of the table. A group is a run of records in table order from
// an active record up to the next active one; its count is its first
// record's.
struct CopylockSymbol {
  std::uint64_t symbol = 0;
  std::uint64_t length = 0;  // code length in bits; 0 while the symbol has no code
  std::uint32_t count = 0;
  std::uint32_t code = 0;  // left-aligned: the code's first bit is bit 31
  bool active = true;
  friend bool operator==(const CopylockSymbol&, const CopylockSymbol&) = default;
};

using CopylockTable = std::array<CopylockSymbol, kCopylockSymbols>;

// The index k into `group_starts` of the neighbouring pair (k, k + 1) of
// least summed count; the first such pair on ties. Needs two starts or more.
std::size_t pick_copylock_merge_pair(std::span<const std::size_t> group_starts,
                                     std::span<const CopylockSymbol> records);

// The codes for these counts (`counts[s]` for symbol s), the table indexed
// by symbol again; `PackFailed` when a code would need more than 32 bits.
PackResult<CopylockTable> build_copylock_codes(const std::array<std::uint32_t, kCopylockSymbols>& counts);

}  // namespace vq::pack::copylock_detail
