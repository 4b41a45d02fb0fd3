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
  // The entry's name bytes make no valid 8.3 name (a control byte, a byte
  // past ASCII, a character a name may not hold): `name` holds them as
  // `raw_short_name` gives them, for the caller to show, so that the entry
  // is listed rather than lost.
  bool raw_name = false;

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

// The same walk, with what ended it: an end marker (0xFF8 and up), a free
// (0), reserved (1) or bad (0xFF7) link, a cluster number past the volume's
// last cluster, or a cluster met a second time. `end_value` is that link (the
// repeated cluster for a loop, the start itself when it ended the walk).
enum class ChainEnd : std::uint8_t { EndMark, Free, Reserved, Bad, OutOfRange, Loop };
struct ChainWalk {
  std::vector<std::uint16_t> clusters;
  ChainEnd end = ChainEnd::EndMark;
  std::uint16_t end_value = 0;
};
ChainWalk walk_cluster_chain(const Fat12Volume& volume, std::uint16_t start);

// Why a file's chain holds fewer bytes than its size field gives: its start
// cluster lies outside the volume, the chain ends early, links to a cluster
// outside the volume, loops, runs past the end of the image, or the size is
// more than the whole data area could hold.
struct ChainDamage {
  enum class Kind : std::uint8_t { StartOutOfRange, ShortChain, LinkOutOfRange, Loop, PastImage, SizePastVolume };
  Kind kind = Kind::ShortChain;
  std::uint16_t cluster = 0;          // the start, the outside link or the repeated cluster
  std::uint16_t last_cluster = 0;     // the volume's highest cluster number
  std::uint32_t chain_clusters = 0;   // clusters the chain gave
  std::uint64_t chain_bytes = 0;      // bytes those clusters hold inside the image
  std::uint32_t declared_size = 0;

  friend bool operator==(const ChainDamage&, const ChainDamage&) = default;
};

// None when the file's chain holds its whole size (a size of 0 needs none).
std::optional<ChainDamage> file_chain_damage(const Fat12Volume& volume, const Fat12DirEntry& entry);

// The slot of the file or directory at `path` (names joined by "/", as the
// tree shows them, any letter case), walking from the root; none when the
// image mounts no geometry or no slot has that path.
std::optional<Fat12DirEntry> find_fat12_entry(Bytes image, std::string_view path);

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

// The name bytes as they stand, for a name that `short_name_to_string`
// cannot give as a valid 8.3 name: each part's blanks at its end cut and "."
// between base and extension; a base of blanks alone keeps one blank, so
// that the name is never empty.
std::string raw_short_name(const ShortName& name);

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
  // A directory was left out because it lies deeper than the walk goes.
  bool depth_cut = false;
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

// The same tree, and whether the walk left part of it out: directories
// deeper than 16 levels, or everything past the walk's budget.
struct Fat12Tree {
  std::vector<Fat12Node> nodes;
  bool depth_cut = false;
  bool budget_exhausted = false;
};
std::expected<Fat12Tree, Fat12Error> read_fat12_tree(Bytes image);

// How deep the walks go: the root's entries are at depth 0, and a
// directory at this depth is left out with all it holds.
inline constexpr unsigned kMaxTreeDepth = 16;

// At most `max_bytes` bytes of the chain from `start_cluster`; empty when no
// geometry resolves.
std::vector<std::uint8_t> read_fat12_file(Bytes image, std::uint16_t start_cluster, std::size_t max_bytes);

// The recursive step of `read_fat12_files`: the nodes of `entries`, a
// directory at `depth` (0 for the root's entries); `path` holds the start
// clusters of the directories on the way down.
std::vector<Fat12Node> build_file_tree(const Fat12Volume& volume, const std::vector<Fat12DirEntry>& entries,
                                       unsigned depth, bool displaced, std::size_t offset,
                                       std::set<std::uint16_t>& path, WalkBudget& budget);

// ---- Writing ------------------------------------------------------------------------

// What one formatting call builds up: the image, the FAT as one 12-bit value
// per cluster number, the next free cluster and the label.
struct Fat12FormatState {
  std::vector<std::uint8_t> image;
  std::vector<std::uint16_t> fat;
  std::uint32_t next_free = 2;
  Fat12Geometry geometry;
  ShortName label{};
  bool label_supplied = false;
};

// A complete volume holding `nodes`, laid out contiguously in list order
// (depth first), so the same input always gives the same bytes. Without a
// label text the boot sector carries "VORLIX" and the root no label entry.
// No partial image is ever returned.
std::expected<std::vector<std::uint8_t>, Fat12Error> format_fat12_image(const Fat12Geometry& geometry,
                                                                        const std::vector<Fat12Node>& nodes,
                                                                        std::optional<std::string_view> label);

// One directory level and, recursively, the levels below it. A root level
// (`subdirectory` false) is written to the root sectors; a sub-directory to
// its clusters from `first_cluster`, after its "." and ".." slots.
std::expected<void, Fat12Error> write_fat12_directory(Fat12FormatState& state, const std::vector<Fat12Node>& nodes,
                                                      bool subdirectory, std::uint16_t first_cluster,
                                                      std::uint16_t dot_cluster, std::uint16_t dotdot_cluster);

// `count` contiguous clusters chained in the FAT; the first one's number.
std::expected<std::uint16_t, Fat12Error> allocate_clusters(Fat12FormatState& state, std::uint64_t count);

// A 720 KB disk whose root holds only EMUDESK.INF with these contents.
std::expected<std::vector<std::uint8_t>, Fat12Error> build_desktop_disk(Bytes desktop_inf);

// A 720 KB disk that starts `program` as AUTO\VBOOT.PRG, with EMUDESK.INF
// first in the root when desktop contents are given.
std::expected<std::vector<std::uint8_t>, Fat12Error> build_boot_disk(Bytes program,
                                                                     std::optional<Bytes> desktop_inf);

// ---- Analysis -------------------------------------------------------------------------

// How a volume's clusters are used, and what lies beyond its declared end.
// Lost and cross-linked clusters are decided by a scan of the whole FAT
// against the chains reached from the root.
struct Fat12Stats {
  std::uint64_t short_chains = 0;
  std::uint64_t live_file_bytes = 0;
  std::uint64_t live_allocated_bytes = 0;
  std::uint64_t slack_bytes = 0;
  std::uint64_t overhead_bytes = 0;
  std::uint64_t missing_bytes = 0;
  std::uint64_t beyond_filesystem_bytes = 0;
  std::uint16_t total_clusters = 0;
  std::uint16_t allocated_clusters = 0;
  std::uint16_t free_clusters = 0;
  std::uint16_t bad_clusters = 0;
  std::uint16_t lost_clusters = 0;
  std::uint16_t cross_linked_clusters = 0;
  // Directories whose own cluster chain loops, or that name a directory on
  // their own path (a tree that would never end).
  std::uint16_t directory_loops = 0;
  // Image length in sectors; 0xFFFF when not whole or beyond 65,534.
  std::uint16_t image_sectors = 0;
  std::uint16_t root_slots_used = 0;
  std::uint16_t root_slots_capacity = 0;
  std::optional<std::uint16_t> bpb_declared_sectors;
  std::optional<bool> fat_copies_match;
  bool bpb_sector_mismatch = false;
  bool beyond_filesystem_nonzero = false;
  // The walk stopped short of the whole tree (directories deeper than it
  // goes, or its budget spent): the counts cover only what it reached.
  bool tree_cut = false;

  friend bool operator==(const Fat12Stats&, const Fat12Stats&) = default;
};

// What the tree walk behind the statistics gathers.
struct Fat12Tally {
  std::uint64_t short_chains = 0;
  std::uint64_t directory_loops = 0;
  std::uint64_t live_file_bytes = 0;
  std::uint64_t live_allocated_bytes = 0;
  // One mark and one reference count (saturating) per cluster number.
  std::vector<bool> referenced;
  std::vector<std::uint16_t> references;
};

std::expected<Fat12Stats, Fat12Error> fat12_stats(Bytes image);

// Adds the chains of `entries` (a directory at `depth`) and of everything
// below them to `tally`; `visited` holds the directories on the way down.
void tally_fat12_tree(const Fat12Volume& volume, const std::vector<Fat12DirEntry>& entries, unsigned depth,
                      std::set<std::uint16_t>& visited, Fat12Tally& tally, WalkBudget& budget);

// One row of the flat file listing.
struct Fat12FileRecord {
  std::string name;
  std::string path;  // names from the root joined with "/"
  std::uint32_t size = 0;
  std::uint16_t start_cluster = 0;
  std::uint32_t chain_length = 0;
  bool contiguous = true;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint8_t attributes = 0;
  bool deleted = false;

  friend bool operator==(const Fat12FileRecord&, const Fat12FileRecord&) = default;
};

struct Fat12FileList {
  std::vector<Fat12FileRecord> rows;
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t deleted = 0;
  std::uint64_t total_bytes = 0;
};

// Every live entry in pre-order, then the deleted root slots.
std::expected<Fat12FileList, Fat12Error> list_fat12_files(Bytes image);

// The rows of `entries` (a directory at `depth` under `parent_path`, empty at
// the root) and of everything below them.
void list_fat12_dir(const Fat12Volume& volume, const std::vector<Fat12DirEntry>& entries, unsigned depth,
                    const std::string& parent_path, std::set<std::uint16_t>& visited, Fat12FileList& list,
                    WalkBudget& budget);

// One row; its totals are added to `list` by the caller.
Fat12FileRecord make_file_record(const Fat12Volume& volume, const Fat12DirEntry& entry, std::string path);

// Where a label-like text was found, in the order the labels are listed.
enum class LabelSource : std::uint8_t { RootDirectoryEntry, BootSectorLabel, OemString, SerialNumber };

struct Fat12Label {
  std::string text;
  LabelSource source = LabelSource::RootDirectoryEntry;

  friend bool operator==(const Fat12Label&, const Fat12Label&) = default;
};

// Root label entries, then the boot sector's label, OEM string and serial.
std::vector<Fat12Label> fat12_volume_labels(Bytes image);
std::optional<Fat12Label> fat12_primary_label(Bytes image);

// A fixed-width text field without its trailing NULs and blanks; none when
// nothing is left or a byte is not printable ASCII.
std::optional<std::string> fat12_trimmed_text(Bytes field);

// Whether the boot sector's FAT count differs from the resolved one, with
// both counts (0 where there is none).
struct FatCountCheck {
  bool mismatch = false;
  std::uint8_t boot_fat_count = 0;
  std::uint8_t resolved_fat_count = 0;
};
FatCountCheck check_fat_count(Bytes image);

// Whether the boot sector's total sectors differ from the image's sector
// count, with both counts.
struct TotalSectorsCheck {
  bool mismatch = false;
  std::uint16_t boot_total_sectors = 0;
  std::uint64_t image_sectors = 0;
};
TotalSectorsCheck check_total_sectors(Bytes image);

}  // namespace vq::fat12
