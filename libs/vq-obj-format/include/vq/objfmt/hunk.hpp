// The Amiga hunk object: a unit of hunks, each a run of blocks that start
// with a big-endian block id. Names are stored as bytes padded with zeros to
// whole longs, after their length in longs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vq::objfmt {

inline constexpr std::uint32_t kHunkUnit = 0x3E7;
inline constexpr std::uint32_t kHunkName = 0x3E8;
inline constexpr std::uint32_t kHunkCode = 0x3E9;
inline constexpr std::uint32_t kHunkData = 0x3EA;
inline constexpr std::uint32_t kHunkBss = 0x3EB;
inline constexpr std::uint32_t kHunkExt = 0x3EF;
inline constexpr std::uint32_t kHunkEnd = 0x3F2;

// The type of an external entry sits in the top byte, the name length in
// longs in the low 24 bits.
inline constexpr std::uint32_t kHunkExtCommon = 130;
inline constexpr std::uint32_t kHunkExtTypeShift = 24;
inline constexpr std::uint64_t kHunkMostNameLongs = 0xFFFFFF;

// Longs that hold `bytes` bytes, rounded up.
constexpr std::uint64_t hunk_longs(std::uint64_t bytes) { return (bytes + 3) / 4; }

void append_hunk_long(std::vector<std::uint8_t>& out, std::uint32_t value);
// The bytes and zeros up to the next multiple of four; no length.
void append_hunk_padded(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

}  // namespace vq::objfmt
