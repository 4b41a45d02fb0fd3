// Atari hard-disk root sectors: the partition table that precedes the
// volumes (four 12-byte big-endian entries near the end of the sector, not
// the PC master boot record), and a small partitioned image holding one
// FAT12 partition.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/fat12/lib.hpp"

namespace vq::fat12 {

struct AtariHdPartition {
  std::string id;  // "GEM", "BGM", ...; invalid UTF-8 shown as U+FFFD
  std::uint8_t index = 0;
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;  // bit 0: entry in use

  friend bool operator==(const AtariHdPartition&, const AtariHdPartition&) = default;
};

// The four entries in table order when the image starts with an Atari root
// sector that has at least one usable entry; unusable entries are returned
// too, so that a report can show and judge each one.
std::optional<std::array<AtariHdPartition, 4>> read_atari_hd_partitions(Bytes image);

// A root sector followed by one FAT12 partition of `partition_sectors`
// sectors holding `nodes`.
std::expected<std::vector<std::uint8_t>, Fat12Error> build_atari_hd_image(const std::vector<Fat12Node>& nodes,
                                                                          std::uint16_t partition_sectors,
                                                                          std::optional<std::string_view> label);

// The layout of a partition of `sectors` 512-byte sectors: the smallest
// cluster that keeps the volume at 4,084 clusters or fewer, and the
// smallest FAT that holds them. None below 12 sectors or beyond 64-sector
// clusters.
std::optional<Fat12Geometry> hd_partition_geometry(std::uint16_t sectors);

// The smallest FAT, in sectors, for a partition of `sectors` sectors with
// clusters of `sectors_per_cluster` sectors; none below 12 sectors or for a
// cluster size of 0.
std::optional<std::uint16_t> minimal_sectors_per_fat(std::uint32_t sectors, std::uint32_t sectors_per_cluster);

}  // namespace vq::fat12
