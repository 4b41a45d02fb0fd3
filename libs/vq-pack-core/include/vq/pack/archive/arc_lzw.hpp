// The pieces of the fixed 12-bit LZW of ARC's old crunch method: codes are
// slots of a 4096-entry table placed by a hash of (prefix, suffix).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vq/pack/archive/arc.hpp"

namespace vq::pack {

inline constexpr std::uint16_t kArcNoPrefix = 0xFFFF;
inline constexpr std::uint16_t kArcNoLink = 0xFFFF;

struct ArcHashEntry {
  std::uint16_t link = kArcNoLink;  // next slot of the same hash chain
  std::uint16_t prefix = kArcNoPrefix;
  std::uint8_t suffix = 0;
  bool used = false;
};

struct ArcHashTable {
  std::array<ArcHashEntry, 4096> entries;

  // The table before the first code: the 256 single bytes inserted in order.
  static ArcHashTable initial();
};

// Places (prefix, suffix) in its slot, or in the first free slot from 101
// past the end of that slot's chain; none when no slot is free.
std::optional<std::uint16_t> arc_hash_insert(ArcHashTable& table, std::uint16_t prefix, std::uint8_t suffix);

// The next 12-bit code, first bit highest, at bit `pos`; none when fewer
// than 12 bits remain.
std::optional<std::uint16_t> read_arc_code12(std::span<const std::uint8_t> data, std::uint64_t& pos);

// Appends the string of `code` (prefixes followed back to a root) to `out`
// and returns its first byte; BadLzwCode for a chain that does not end,
// OutputTooLarge where `out` would pass `limit`.
ArcResult<std::uint8_t> emit_lzw_string(const ArcHashTable& table, std::uint16_t code,
                                        std::vector<std::uint8_t>& out, std::uint32_t limit);

}  // namespace vq::pack
