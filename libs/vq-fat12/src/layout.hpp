// The layout arithmetic and slot access that the reader, the analysis and
// the writer share. Private to the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vq/base/bytes.hpp"
#include "vq/fat12/lib.hpp"

namespace vq::fat12::layout {

inline constexpr std::size_t kSlotBytes = 32;
inline constexpr std::size_t kBootSectorBytes = 512;
inline constexpr unsigned kMaxDepth = kMaxTreeDepth;
inline constexpr std::uint16_t kLastDirectoryCluster = 0xFEF;
inline constexpr std::uint16_t kLastChainCluster = 0xFF7;

inline std::uint16_t sat16(std::uint64_t v) {
  return v > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(v);
}

inline std::uint16_t le16_at(Bytes b, std::size_t off) { return read_le16(b, off).value_or(0); }
inline std::uint32_t le32_at(Bytes b, std::size_t off) { return read_le32(b, off).value_or(0); }

// ---- Derived quantities ------------------------------------------------------

inline std::uint16_t root_dir_sectors(const Fat12Geometry& g) {
  if (g.bytes_per_sector == 0) return 0;
  const std::uint16_t bytes = sat16(std::uint64_t{g.root_entries} * kSlotBytes);
  return static_cast<std::uint16_t>((bytes + g.bytes_per_sector - 1u) / g.bytes_per_sector);
}

inline std::uint16_t first_root_sector(const Fat12Geometry& g) {
  return sat16(std::uint64_t{g.reserved_sectors} + sat16(std::uint64_t{g.fat_count} * g.sectors_per_fat));
}

inline std::uint16_t clusters_of(const Fat12Geometry& g) {
  if (g.sectors_per_cluster == 0) return 0;
  return cluster_count(g).first;
}

inline bool layout_fits(const Fat12Geometry& g) {
  if (g.bytes_per_sector == 0) return false;
  const std::uint64_t root = (std::uint64_t{g.root_entries} * kSlotBytes + g.bytes_per_sector - 1) / g.bytes_per_sector;
  return std::uint64_t{g.total_sectors} >=
         std::uint64_t{g.reserved_sectors} + std::uint64_t{g.fat_count} * g.sectors_per_fat + root;
}

inline std::uint64_t sector_offset(const Fat12Geometry& g, std::uint64_t sector) { return sector * g.bytes_per_sector; }

inline std::uint64_t cluster_offset(const Fat12Geometry& g, std::uint16_t cluster) {
  return sector_offset(
      g, first_data_sector(g) + std::uint64_t{static_cast<std::uint16_t>(cluster - 2)} * g.sectors_per_cluster);
}

inline std::uint64_t cluster_bytes(const Fat12Geometry& g) {
  return std::uint64_t{g.sectors_per_cluster} * g.bytes_per_sector;
}

// ---- Slots -------------------------------------------------------------------

inline Fat12DirEntry entry_at(Bytes image, std::size_t off) {
  Fat12DirEntry e;
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(off), e.name.size(), e.name.begin());
  e.attributes = image[off + 11];
  e.time = le16_at(image, off + 22);
  e.date = le16_at(image, off + 24);
  e.start_cluster = le16_at(image, off + 26);
  e.size = le32_at(image, off + 28);
  return e;
}

inline bool slot_fits(Bytes image, std::uint64_t off) {
  return off <= image.size() && image.size() - off >= kSlotBytes;
}

// Calls `visit(offset)` for each root slot of `g` (at most root_entries,
// whole slots inside the image) up to the first one whose first byte is
// 0x00, deleted slots included, until it answers false.
template <typename Visit>
inline void for_each_root_slot(Bytes image, const Fat12Geometry& g, Visit visit) {
  std::uint64_t off = sector_offset(g, first_root_sector(g));
  for (std::uint32_t i = 0; i < g.root_entries && slot_fits(image, off); ++i, off += kSlotBytes) {
    const auto at = static_cast<std::size_t>(off);
    if (image[at] == 0x00 || !visit(at)) break;
  }
}

// The same walk over the slots in use: deleted ones (0xE5) are skipped.
template <typename Visit>
inline void walk_root_slots(Bytes image, const Fat12Geometry& g, Visit visit) {
  for_each_root_slot(image, g, [&](std::size_t at) { return image[at] == 0xE5 || visit(entry_at(image, at)); });
}

}  // namespace vq::fat12::layout
