// What a disk report knows about one input: its container, what its volume
// is (a TOS/FAT12 floppy, an Atari hard disk with a partition table, or plain
// data), whether the FAT structures hold together, and what the boot sector
// says. Everything here reads bytes and statistics and returns values; a
// problem found becomes text in the result, never a failure.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "disk/image.hpp"
#include "disk/selection.hpp"
#include "objects/container_members.hpp"
#include "vq/fat12/atari_hd.hpp"
#include "vq/fat12/lib.hpp"

namespace zuviz::disk {

struct Fat12Format {
  friend bool operator==(const Fat12Format&, const Fat12Format&) = default;
};
struct PartitionedFormat {
  // Every entry of the root sector in table order, usable or not.
  std::array<vq::fat12::AtariHdPartition, 4> partitions;
  friend bool operator==(const PartitionedFormat&, const PartitionedFormat&) = default;
};
struct RawFormat {
  std::string reason;
  friend bool operator==(const RawFormat&, const RawFormat&) = default;
};
using VolumeFormat = std::variant<Fat12Format, PartitionedFormat, RawFormat>;

// "fat12", "partitioned" or "raw".
std::string_view volume_format_kind(const VolumeFormat& format);
// "TOS/FAT12 volume", "partitioned hard disk" or "raw data".
std::string_view volume_format_label(const VolumeFormat& format);

// The facts of the first 512-byte sector.
struct BootInfo {
  std::uint16_t checksum = 0;  // big-endian word sum
  bool executable = false;
  std::optional<std::string> oem;
  std::optional<std::uint32_t> serial;
  std::uint8_t media = 0;  // byte 21
  std::optional<std::string> label;

  friend bool operator==(const BootInfo&, const BootInfo&) = default;
};

struct VolumeCounts {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t deleted = 0;
};

// A FAT12 volume as the lenient mount read it.
struct MountedVolume {
  std::vector<vq::fat12::Fat12Label> labels;
  std::vector<vq::fat12::Fat12FileRecord> files;  // deleted root entries included
  VolumeCounts counts;
  std::vector<ExecutableHit> executables;
  std::optional<vq::fat12::Fat12Label> label;  // the primary one
  vq::fat12::Fat12Stats stats;
  vq::fat12::Fat12Geometry geometry;
  std::uint8_t media = 0;
};

// The description of the first program hit of each path, for looking rows up.
std::map<std::string_view, std::string_view> executable_descriptions(const MountedVolume& volume);

// The members of an archive container given as input.
struct ContainerMembers {
  ContainerKind kind = ContainerKind::Zip;
  std::uint64_t count = 0;
  std::vector<ContainerEntry> members;
};

struct DiskReport {
  std::optional<DiskImageKind> container;  // absent for data not in a floppy container
  std::uint64_t container_bytes = 0;
  std::optional<std::string> sniffed;
  std::optional<DiskGeometry> geometry;
  VolumeFormat format;
  std::optional<BootInfo> boot;
  std::optional<MountedVolume> volume;
  std::optional<WrapperStats> container_facts;
  std::optional<ContainerMembers> container_members;
  std::vector<std::string> warnings;  // in the order found
  std::optional<ChsRange> selection;
  bool selection_is_explicit = false;
};

// What `image` (starting with its boot sector) holds; `stats` are those of
// a lenient mount, when one succeeded.
VolumeFormat classify_volume(Bytes image, const std::optional<vq::fat12::Fat12Stats>& stats);

// `classify_volume` with the statistics computed here.
VolumeFormat classify_volume_bytes(Bytes image);

// The volume's structural defects, worded for the warnings; empty when clean.
std::vector<std::string> volume_defects(const vq::fat12::Fat12Stats& stats);

// "fixed disk", "nominal 720 KB double-sided 3.5-inch", ...
std::string media_descriptor_name(std::uint8_t media);

// The wrap-around sum of the first 512 bytes as big-endian words; the
// caller passes at least 512 bytes.
std::uint16_t boot_checksum(Bytes sector);

// A boot sector runs at start-up when its words sum to $1234.
bool boot_checksum_ok(std::uint16_t checksum);

}  // namespace zuviz::disk
