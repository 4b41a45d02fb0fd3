/*
 * Sorts a disk image into one of three kinds and turns its numbers into text. classify_volume
 * tries its tests in a fixed order: a BPB that parses, then an Atari partition table, then the
 * statistics of a lenient mount. An image that fails them gets a raw result whose reason comes
 * from raw_reason and short_defects. The other functions word defects, media bytes and boot sums,
 * and nothing here keeps state between calls.
 */
#include "disk/volume.hpp"

#include <fmt/format.h>

namespace zuviz::disk {

namespace {

constexpr std::uint16_t kExecutableChecksum = 0x1234;

// Low byte first: the bytes 00 02 give $0200, which is 512. Nothing is checked here, so the caller
// must know that at + 1 lies inside the data.
std::uint16_t le16_at(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// short_defects and volume_defects test the same five fields, so a new kind of defect has to be
// added in all three places.
bool sound(const vq::fat12::Fat12Stats& s) {
  return s.fat_copies_match != false && s.lost_clusters == 0 && s.cross_linked_clusters == 0 && s.short_chains == 0 &&
         s.directory_loops == 0;
}

// The defects in the few words a reason has room for.
std::string short_defects(const vq::fat12::Fat12Stats& s) {
  std::vector<std::string> parts;
  if (s.fat_copies_match == false) parts.emplace_back("the FAT copies differ");
  if (s.lost_clusters != 0) parts.push_back(fmt::format("{} lost cluster(s)", s.lost_clusters));
  if (s.cross_linked_clusters != 0) parts.push_back(fmt::format("{} cross-linked cluster(s)", s.cross_linked_clusters));
  if (s.short_chains != 0) parts.push_back(fmt::format("{} short chain(s)", s.short_chains));
  if (s.directory_loops != 0) parts.push_back(fmt::format("{} directory loop(s)", s.directory_loops));
  // The empty string lets raw_reason append the result without a test; a filled one starts with "
  // and" to continue that sentence.
  if (parts.empty()) return {};
  return fmt::format(" and a lenient mount is structurally unsound ({})", fmt::join(parts, ", "));
}

std::string raw_reason(Bytes image, const std::optional<vq::fat12::Fat12Stats>& stats) {
  // This test has to come first, because the reads below index into the boot sector without a
  // bounds check.
  if (image.size() < kSectorBytes) {
    return fmt::format("only {} bytes — too short for a 512-byte boot sector", image.size());
  }
  if (le16_at(image, 11) == 0) return "the boot sector has no BIOS parameter block (bytes_per_sector is 0)";
  const vq::fat12::TotalSectorsCheck total = vq::fat12::check_total_sectors(image);
  std::string reason = total.mismatch ? fmt::format("the boot sector declares {} sectors but the image holds {}",
                                                    total.boot_total_sectors, total.image_sectors)
                                      : std::string("the boot sector is not a BPB a FAT reader will mount");
  if (stats) reason += short_defects(*stats);
  return reason;
}

}  // namespace

std::string_view volume_format_kind(const VolumeFormat& format) {
  static constexpr std::string_view kKinds[] = {"fat12", "partitioned", "raw"};
  // The table is indexed by the position of the alternative in VolumeFormat, so its order must
  // follow the variant's; the same holds for the labels below.
  return kKinds[format.index()];
}

std::string_view volume_format_label(const VolumeFormat& format) {
  static constexpr std::string_view kLabels[] = {"TOS/FAT12 volume", "partitioned hard disk", "raw data"};
  return kLabels[format.index()];
}

VolumeFormat classify_volume(Bytes image, const std::optional<vq::fat12::Fat12Stats>& stats) {
  if (vq::fat12::parse_bpb(image)) return Fat12Format{};
  if (auto partitions = vq::fat12::read_atari_hd_partitions(image)) return PartitionedFormat{*partitions};
  // A volume that a lenient mount reads without a defect is a FAT12 volume,
  // whatever a strict reader thinks of its BPB.
  if (stats && sound(*stats)) return Fat12Format{};
  // Reached with no statistics at all or with at least one defect; only in the second case does
  // the reason gain the defect list.
  return RawFormat{raw_reason(image, stats)};
}

VolumeFormat classify_volume_bytes(Bytes image) {
  const auto stats = vq::fat12::fat12_stats(image);
  return classify_volume(image, stats ? std::optional(*stats) : std::nullopt);
}

std::vector<std::string> volume_defects(const vq::fat12::Fat12Stats& s) {
  std::vector<std::string> out;
  if (s.fat_copies_match == false) out.emplace_back("the FAT copies differ");
  if (s.lost_clusters != 0) {
    out.push_back(fmt::format("{} cluster(s) allocated but reachable from no directory", s.lost_clusters));
  }
  if (s.cross_linked_clusters != 0) {
    out.push_back(fmt::format("{} cluster(s) claimed by more than one chain", s.cross_linked_clusters));
  }
  if (s.short_chains != 0) {
    out.push_back(fmt::format("{} file(s) whose chain is shorter than the size field promises", s.short_chains));
  }
  if (s.directory_loops != 0) {
    out.push_back(fmt::format("{} directory(ies) whose chain or tree loops back on itself", s.directory_loops));
  }
  return out;
}

std::map<std::string_view, std::string_view> executable_descriptions(const MountedVolume& volume) {
  std::map<std::string_view, std::string_view> out;
  // emplace leaves an existing key alone, so the first hit of a path wins. The map holds views, so
  // the strings of the hits must outlive it.
  for (const ExecutableHit& hit : volume.executables) out.emplace(hit.path, hit.description);
  return out;
}

std::string media_descriptor_name(std::uint8_t media) {
  static constexpr std::string_view kCapacities[] = {
      "1.44 MB / 2.88 MB high-density 3.5-inch",  // $F0
      "",  "",  "",  "",  "",  "",  "",           // $F1-$F7: unknown
      "",                                         // $F8: fixed disk
      "720 KB double-sided 3.5-inch",             // $F9
      "360 KB single-sided 3.5-inch",             // $FA
      "640 KB double-sided 3.5-inch",             // $FB
      "180 KB single-sided 3.5-inch",             // $FC
      "360 KB double-sided 3.5-inch",             // $FD
      "160 KB single-sided 3.5-inch",             // $FE
      "320 KB double-sided 3.5-inch",             // $FF
  };
  // Tested before the table, where the entry for $F8 is empty and would read as unknown.
  if (media == 0xF8) return "fixed disk";
  // The range test guards the index, which would be negative below $F0. For $F9 the index is 9,
  // the 720 KB entry.
  if (media < 0xF0 || kCapacities[media - 0xF0].empty()) return "unknown media descriptor";
  return fmt::format("nominal {}", kCapacities[media - 0xF0]);
}

std::uint16_t boot_checksum(Bytes sector) {
  std::uint16_t sum = 0;
  // Stops after 512 bytes even when more are passed, and drops a last odd byte. The sum wraps at
  // 16 bits: $FFFF + $0002 gives $0001.
  for (std::size_t at = 0; at + 1 < kSectorBytes && at + 1 < sector.size(); at += 2) {
    sum = static_cast<std::uint16_t>(sum + ((sector[at] << 8) | sector[at + 1]));
  }
  return sum;
}

bool boot_checksum_ok(std::uint16_t checksum) { return checksum == kExecutableChecksum; }

}  // namespace zuviz::disk
