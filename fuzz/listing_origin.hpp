// Where a listing target places its image: the origin is picked from the
// input's last byte, so that the seeds stay whole images and every run
// reaches one of the placements the walks must stay bounded at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vq::fuzz {

// A ROM address, the top of the address space (the image's last byte at
// $FFFFFFFF), a few bytes short of the top, or an origin read from the
// input's first four bytes. An image that does not fit below the top is
// placed at 0 by the top placements.
inline std::uint32_t listing_origin(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0x00FC0000u;
  constexpr std::uint64_t kTop = std::uint64_t{1} << 32;
  const std::uint64_t size = bytes.size();
  const std::uint8_t pick = bytes.back();
  switch (pick % 4) {
    case 0: return 0x00FC0000u;
    case 1: return size <= kTop ? static_cast<std::uint32_t>(kTop - size) : 0;
    case 2: {
      const std::uint64_t short_by = pick >> 2;
      return size + short_by <= kTop ? static_cast<std::uint32_t>(kTop - size - short_by) : 0;
    }
    default: {
      std::uint32_t origin = 0;
      for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) origin = (origin << 8) | bytes[i];
      return origin;
    }
  }
}

}  // namespace vq::fuzz
