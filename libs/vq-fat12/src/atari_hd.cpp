#include "vq/fat12/atari_hd.hpp"

#include <algorithm>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"

namespace vq::fat12 {

namespace {

constexpr std::size_t kRootSectorBytes = 512;
constexpr std::size_t kDiskSizeAt = 0x1C2;
constexpr std::size_t kFirstEntryAt = 0x1C6;
constexpr std::size_t kEntryBytes = 12;
constexpr std::uint32_t kMaxClusters = 4084;

std::uint64_t fat_bytes_for(std::uint64_t clusters) { return (3 * clusters + 1) / 2 + 3; }

std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + 511) / 512; }

void put_be32_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::optional<std::array<AtariHdPartition, 4>> read_atari_hd_partitions(Bytes image) {
  if (image.size() < kRootSectorBytes) return std::nullopt;
  // A PC boot sector carries its signature here; an Atari root sector never does.
  if (image[510] == 0x55 && image[511] == 0xAA) return std::nullopt;
  const std::uint32_t disk_sectors = read_be32(image, kDiskSizeAt).value_or(0);
  if (disk_sectors == 0 || image.size() / kRootSectorBytes < disk_sectors) return std::nullopt;
  std::array<AtariHdPartition, 4> entries;
  bool usable = false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t at = kFirstEntryAt + k * kEntryBytes;
    AtariHdPartition& e = entries[k];
    e.index = static_cast<std::uint8_t>(k);
    e.flags = image[at];
    e.id = utf8_lossy(image.subspan(at + 1, 3));
    e.start = read_be32(image, at + 4).value_or(0);
    e.size = read_be32(image, at + 8).value_or(0);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{e.start} + e.size, 0xFFFFFFFFu);
    if ((e.flags & 0x01) != 0 && e.start != 0 && end <= disk_sectors) usable = true;
  }
  if (!usable) return std::nullopt;
  return entries;
}

std::optional<std::uint16_t> minimal_sectors_per_fat(std::uint32_t sectors, std::uint32_t sectors_per_cluster) {
  if (sectors < 12 || sectors_per_cluster == 0) return std::nullopt;
  const std::uint64_t n = sectors;
  std::uint64_t f = std::max<std::uint64_t>(1, sectors_for(fat_bytes_for((n - 11) / sectors_per_cluster)));
  while (f > 1) {
    if (2 * f + 7 >= n) break;
    const std::uint64_t clusters = (n - 2 * f - 7) / sectors_per_cluster;
    if (512 * (f - 1) < fat_bytes_for(clusters)) break;
    --f;
  }
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(f, 0xFFFF));
}

std::optional<Fat12Geometry> hd_partition_geometry(std::uint16_t sectors) {
  if (sectors < 12) return std::nullopt;
  for (const std::uint8_t per_cluster :
       {std::uint8_t{2}, std::uint8_t{4}, std::uint8_t{8}, std::uint8_t{16}, std::uint8_t{32}, std::uint8_t{64}}) {
    const auto fat = minimal_sectors_per_fat(sectors, per_cluster);
    if (!fat) return std::nullopt;
    const Fat12Geometry g{.bytes_per_sector = 512,
                          .sectors_per_cluster = per_cluster,
                          .reserved_sectors = 1,
                          .fat_count = 2,
                          .root_entries = 128,
                          .total_sectors = sectors,
                          .media = 0xF8,
                          .sectors_per_fat = *fat,
                          .sectors_per_track = 0,
                          .heads = 0};
    if (cluster_count(g).first <= kMaxClusters) return g;
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, Fat12Error> build_atari_hd_image(const std::vector<Fat12Node>& nodes,
                                                                          std::uint16_t partition_sectors,
                                                                          std::optional<std::string_view> label) {
  const auto geometry = hd_partition_geometry(partition_sectors);
  if (!geometry) return std::unexpected(Fat12Error::unsupported_geometry());
  auto volume = format_fat12_image(*geometry, nodes, label);
  if (!volume) return std::unexpected(volume.error());
  std::vector<std::uint8_t> out(kRootSectorBytes, 0);
  put_be32_at(out, kDiskSizeAt, std::uint32_t{partition_sectors} + 1);
  out[kFirstEntryAt] = 0x01;
  // Partitions of 32,768 sectors or more are "big" GEM partitions.
  const std::string_view id = (partition_sectors & 0x8000) != 0 ? "BGM" : "GEM";
  std::copy(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(kFirstEntryAt + 1));
  put_be32_at(out, kFirstEntryAt + 4, 1);
  put_be32_at(out, kFirstEntryAt + 8, partition_sectors);
  out.insert(out.end(), volume->begin(), volume->end());
  return out;
}

}  // namespace vq::fat12
