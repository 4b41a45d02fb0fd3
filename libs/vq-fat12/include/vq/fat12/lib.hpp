// Reading FAT12 floppy volumes: geometry, directory slots, cluster chains and
// the whole file tree with each file's bytes.
//
// Boot sectors lie: a BPB may be missing, zeroed or wrong, and an image may
// be longer than its volume. The geometry is therefore resolved from the
// BPB, a standard template and the image size, choosing among candidates by
// what their root directories hold. Reading never fails on damaged data:
// every read stays inside the image, loops are cut, and what cannot be read
// is simply absent. The only reading error is `UnsupportedGeometry`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::fat12 {

using Bytes = std::span<const std::uint8_t>;
using ShortName = std::array<std::uint8_t, 11>;

// The BPB fields, as the boot sector stores them (little-endian).
struct Fat12Geometry {
  std::uint16_t bytes_per_sector = 0;
  std::uint8_t sectors_per_cluster = 0;
  std::uint16_t reserved_sectors = 0;
  std::uint8_t fat_count = 0;
  std::uint16_t root_entries = 0;
  std::uint16_t total_sectors = 0;
  std::uint8_t media = 0;
  std::uint16_t sectors_per_fat = 0;
  std::uint16_t sectors_per_track = 0;
  std::uint16_t heads = 0;

  friend bool operator==(const Fat12Geometry&, const Fat12Geometry&) = default;
};

// The 720 KB double-sided layout: the template every guess starts from.
Fat12Geometry standard_720k_geometry();

// An image and the geometry it is read with; borrows the bytes.
struct Fat12Volume {
  Bytes image;
  Fat12Geometry geometry;
};

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// One 32-byte directory slot, copied out of the image.
struct Fat12DirEntry {
  std::uint32_t size = 0;
  std::uint16_t start_cluster = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  ShortName name{};
  std::uint8_t attributes = 0;
  bool deleted = false;  // only set by listings that also read deleted slots

  bool is_directory() const { return (attributes & kAttrDirectory) != 0; }
  friend bool operator==(const Fat12DirEntry&, const Fat12DirEntry&) = default;
};

// An owned tree node: a file with its bytes, or a directory with its
// children in directory order.
struct Fat12Node {
  enum class Kind : std::uint8_t { File, Directory };
  Kind kind = Kind::File;
  std::string name;
  std::vector<std::uint8_t> data;   // files only
  std::vector<Fat12Node> children;  // directories only

  bool is_directory() const { return kind == Kind::Directory; }
};

class Fat12Error {
 public:
  enum class Kind : std::uint8_t { VolumeTooSmall, RootDirectoryFull, UnsupportedGeometry, InvalidName };

  static Fat12Error volume_too_small(std::uint32_t need, std::uint32_t have) {
    return Fat12Error(Kind::VolumeTooSmall, need, have, {});
  }
  static Fat12Error root_directory_full(std::uint64_t entries, std::uint64_t max) {
    return Fat12Error(Kind::RootDirectoryFull, entries, max, {});
  }
  static Fat12Error unsupported_geometry() { return Fat12Error(Kind::UnsupportedGeometry, 0, 0, {}); }
  static Fat12Error invalid_name(std::string name) { return Fat12Error(Kind::InvalidName, 0, 0, std::move(name)); }

  Kind kind() const { return kind_; }
  // need / entries, and have / max; 0 for the other kinds.
  std::uint64_t first() const { return first_; }
  std::uint64_t second() const { return second_; }
  // The refused name of InvalidName.
  const std::string& name() const { return name_; }

  std::string message() const;

  friend bool operator==(const Fat12Error&, const Fat12Error&) = default;

 private:
  Fat12Error(Kind kind, std::uint64_t first, std::uint64_t second, std::string name)
      : kind_(kind), first_(first), second_(second), name_(std::move(name)) {}

  Kind kind_;
  std::uint64_t first_;
  std::uint64_t second_;
  std::string name_;
};

// ---- Geometry -------------------------------------------------------------

// The geometry every other operation uses: the strict BPB, else a guess.
std::optional<Fat12Geometry> read_fat12_geometry(Bytes image);

// The boot sector alone, accepted only when it describes this image exactly.
std::optional<Fat12Geometry> parse_bpb(Bytes image);

std::optional<Fat12Geometry> guess_fat12_geometry(Bytes image, const Fat12Geometry& template_geometry);
Fat12Geometry repair_fat_count(Bytes image, const Fat12Geometry& geometry);
std::size_t count_plausible_root_entries(Bytes image, const Fat12Geometry& geometry);
std::size_t count_root_entries_in_use(Bytes image, const Fat12Geometry& geometry);
bool first_fat_sector_nonzero(Bytes image, const Fat12Geometry& geometry);

// Derived quantities, in 16-bit arithmetic that saturates at 65535.
std::uint16_t first_data_sector(const Fat12Geometry& geometry);
// Clusters and the sectors left over; needs non-zero sector and cluster sizes.
std::pair<std::uint16_t, std::uint16_t> cluster_count(const Fat12Geometry& geometry);
std::uint64_t data_area_bytes(const Fat12Geometry& geometry);
bool fat_is_large_enough(const Fat12Geometry& geometry);

// ---- Low-level reading ----------------------------------------------------

// The 12-bit entry of `cluster` in the first FAT; 0xFFF past the image.
std::uint16_t read_fat_entry(const Fat12Volume& volume, std::uint16_t cluster);

// The clusters of the chain from `start`, ending at an end marker, a free or
// out-of-range value, or the first repeated cluster.
std::vector<std::uint16_t> read_cluster_chain(const Fat12Volume& volume, std::uint16_t start);

// Up to `max_slots` slots from `offset`: 0x00 ends, 0xE5 is skipped.
std::vector<Fat12DirEntry> read_dir_entries(Bytes image, std::size_t offset, std::size_t max_slots);

std::vector<Fat12DirEntry> read_root_directory(const Fat12Volume& volume);

// A sub-directory, found at its cluster or, when the cluster does not hold
// it, wherever in the data area a "." slot names that cluster (displaced).
struct DirectoryRead {
  std::vector<Fat12DirEntry> entries;
  bool displaced = false;
  std::size_t offset = 0;  // where a displaced directory was found
};
DirectoryRead read_directory(const Fat12Volume& volume, std::uint16_t start_cluster);

// At most `size` bytes of the chain from `start`; a short chain gives fewer.
std::vector<std::uint8_t> read_chain_data(const Fat12Volume& volume, std::uint16_t start, std::uint32_t size);

bool is_plausible_entry(const Fat12DirEntry& entry);

// ---- Names ----------------------------------------------------------------

// "README.TXT" from "README  TXT"; blanks at the end of each part are cut.
std::string short_name_to_string(const ShortName& name);

// "README  TXT" from "readme.txt"; `InvalidName` for what 8.3 cannot hold.
std::expected<ShortName, Fat12Error> to_short_name(std::string_view text);

bool is_valid_8_3_name(std::string_view text);

// ---- Whole-image operations -------------------------------------------------

// What one tree walk may still produce. Loops are only cut per path, so a
// few directories naming the same child many times make a tree that grows
// exponentially with depth; every walk stops adding nodes, silently as at the
// depth cut, once it has made 65,536 of them or copied four times the image
// size in file bytes (64 MiB at most). Directory reads are remembered for
// the walk, so each is done once however often it is named, and the data
// area is scanned for displaced directories once per walk.
struct WalkBudget {
  static constexpr std::size_t kMaxNodes = 65536;
  static constexpr std::uint64_t kMaxBytes = 64ull << 20;

  explicit WalkBudget(std::size_t image_size);

  std::size_t nodes_left;
  std::uint64_t bytes_left;
  bool exhausted = false;
  std::map<std::uint16_t, DirectoryRead> directories;
  // The first "." slot of each cluster number in the data area, found once.
  std::optional<std::map<std::uint16_t, std::size_t>> dot_slots;

  // Takes one node (and its bytes) from the budget; false once spent.
  bool take(std::uint64_t bytes);
  const DirectoryRead& directory(const Fat12Volume& volume, std::uint16_t start_cluster);
};

// The top-level nodes: the root's, then sub-directories of the root that no
// root entry reaches any more; `UnsupportedGeometry` when no geometry resolves.
std::expected<std::vector<Fat12Node>, Fat12Error> read_fat12_files(Bytes image);

// At most `max_bytes` bytes of the chain from `start_cluster`; empty when no
// geometry resolves.
std::vector<std::uint8_t> read_fat12_file(Bytes image, std::uint16_t start_cluster, std::size_t max_bytes);

// The recursive step of `read_fat12_files`: the nodes of `entries`, a
// directory at `depth` (0 for the root's entries); `path` holds the start
// clusters of the directories on the way down.
std::vector<Fat12Node> build_file_tree(const Fat12Volume& volume, const std::vector<Fat12DirEntry>& entries,
                                       unsigned depth, bool displaced, std::size_t offset,
                                       std::set<std::uint16_t>& path, WalkBudget& budget);

}  // namespace vq::fat12
