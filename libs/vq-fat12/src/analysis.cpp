// What a volume holds beyond its file tree: cluster use, damaged and shared
// chains, bytes past the declared end, labels and a flat file listing.
#include <fmt/format.h>

#include <algorithm>

#include "layout.hpp"
#include "vq/fat12/lib.hpp"

namespace vq::fat12 {

using namespace layout;

namespace {

constexpr std::uint16_t kBadCluster = 0xFF7;

bool starts_with_dot(const Fat12DirEntry& e) { return e.name[0] == '.'; }
bool is_label(const Fat12DirEntry& e) { return (e.attributes & kAttrVolumeLabel) != 0; }
// Long-name fragments share the label bit but name nothing on their own.
bool is_long_name_slot(const Fat12DirEntry& e) { return e.attributes == 0x0F; }

bool all_zero(Bytes bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// ---- Statistics -------------------------------------------------------------------

void tally_fat12_tree(const Fat12Volume& v, const std::vector<Fat12DirEntry>& entries, unsigned depth,
                      std::set<std::uint16_t>& visited, Fat12Tally& tally, WalkBudget& budget) {
  const std::uint64_t per_cluster = cluster_bytes(v.geometry);
  for (const Fat12DirEntry& e : entries) {
    if (budget.exhausted) return;
    if (starts_with_dot(e) || is_label(e)) continue;
    const std::string name = short_name_to_string(e.name);
    if (name.empty() || !is_valid_8_3_name(name)) continue;
    const ChainWalk walk = walk_cluster_chain(v, e.start_cluster);
    const std::vector<std::uint16_t>& chain = walk.clusters;
    // Chains count against the walk's byte budget as the files they hold
    // would: a tree of directories naming each other cannot make it grow.
    if (!budget.take(chain.size() * per_cluster)) return;
    for (const std::uint16_t c : chain) {
      tally.referenced[c] = true;
      if (tally.references[c] < 0xFFFF) ++tally.references[c];
    }
    if (!e.is_directory()) {
      tally.live_file_bytes += e.size;
      if (chain.size() * per_cluster < e.size) ++tally.short_chains;
      tally.live_allocated_bytes += chain.size() * per_cluster;
      continue;
    }
    // A directory whose chain comes back on itself, or that names one of
    // the directories it lies in, makes a tree without end: a defect the
    // walks can only cut, never read.
    if (walk.end == ChainEnd::Loop || visited.contains(e.start_cluster)) ++tally.directory_loops;
    if (visited.contains(e.start_cluster)) continue;
    if (depth >= kMaxDepth) {
      budget.depth_cut = true;
      continue;
    }
    visited.insert(e.start_cluster);
    const DirectoryRead& dir = budget.directory(v, e.start_cluster);
    tally_fat12_tree(v, dir.entries, depth + 1, visited, tally, budget);
    visited.erase(e.start_cluster);
  }
}

std::expected<Fat12Stats, Fat12Error> fat12_stats(Bytes image) {
  const auto geometry = read_fat12_geometry(image);
  if (!geometry) return std::unexpected(Fat12Error::unsupported_geometry());
  const Fat12Geometry& g = *geometry;
  const Fat12Volume v{image, g};
  Fat12Stats s;
  s.total_clusters = cluster_count(g).first;
  s.overhead_bytes =
      (std::uint64_t{g.reserved_sectors} + root_dir_sectors(g) + std::uint64_t{g.fat_count} * g.sectors_per_fat) *
      g.bytes_per_sector;
  s.root_slots_capacity = g.root_entries;

  if (g.fat_count >= 2) {
    const std::uint64_t at = sector_offset(g, g.reserved_sectors);
    const std::uint64_t len = std::uint64_t{g.sectors_per_fat} * g.bytes_per_sector;
    if (at <= image.size() && (image.size() - at) / 2 >= len) {
      const auto first = image.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
      const auto second = image.subspan(static_cast<std::size_t>(at + len), static_cast<std::size_t>(len));
      s.fat_copies_match = std::equal(first.begin(), first.end(), second.begin());
    }
  }

  const std::size_t numbers = std::size_t{s.total_clusters} + 2;
  Fat12Tally tally;
  tally.referenced.assign(numbers, false);
  tally.references.assign(numbers, 0);
  WalkBudget budget(image.size());
  std::set<std::uint16_t> visited;
  tally_fat12_tree(v, read_root_directory(v), 0, visited, tally, budget);

  // The FAT decides what is in use; the walk only says what is reachable.
  for (std::size_t c = 2; c < numbers; ++c) {
    const std::uint16_t entry = read_fat_entry(v, static_cast<std::uint16_t>(c));
    if (entry == 0) {
      ++s.free_clusters;
    } else if (entry == kBadCluster) {
      ++s.bad_clusters;
    } else {
      ++s.allocated_clusters;
      if (!tally.referenced[c]) ++s.lost_clusters;
    }
    if (tally.references[c] > 1) ++s.cross_linked_clusters;
  }
  s.short_chains = tally.short_chains;
  s.directory_loops = static_cast<std::uint16_t>(std::min<std::uint64_t>(tally.directory_loops, 0xFFFF));
  s.tree_cut = budget.depth_cut || budget.exhausted;
  s.live_file_bytes = tally.live_file_bytes;
  s.live_allocated_bytes = tally.live_allocated_bytes;
  s.slack_bytes =
      tally.live_allocated_bytes > tally.live_file_bytes ? tally.live_allocated_bytes - tally.live_file_bytes : 0;

  const std::uint64_t length = image.size();
  const std::uint64_t sectors = length / g.bytes_per_sector;
  s.image_sectors = length % g.bytes_per_sector == 0 && sectors <= 65534 ? static_cast<std::uint16_t>(sectors)
                                                                         : std::uint16_t{0xFFFF};
  const std::uint16_t declared = image.size() >= kBootSectorBytes ? le16_at(image, 19) : 0;
  if (declared != 0) {
    s.bpb_declared_sectors = declared;
    // The real length, also when it is not a whole number of sectors.
    const std::uint64_t declared_bytes = std::uint64_t{g.bytes_per_sector} * declared;
    s.missing_bytes = declared_bytes > length ? declared_bytes - length : 0;
    s.beyond_filesystem_bytes = length > declared_bytes ? length - declared_bytes : 0;
    const std::uint16_t boot_sector_size = le16_at(image, 11);
    s.bpb_sector_mismatch = boot_sector_size != 0 && length % boot_sector_size == 0 &&
                            length / boot_sector_size <= 65535 && length / boot_sector_size != declared;
    if (length > declared_bytes) {
      s.beyond_filesystem_nonzero = !all_zero(image.subspan(static_cast<std::size_t>(declared_bytes)));
    }
  }
  s.root_slots_used = static_cast<std::uint16_t>(count_root_entries_in_use(image, g));
  return s;
}

// ---- Listing ------------------------------------------------------------------------

Fat12FileRecord make_file_record(const Fat12Volume& v, const Fat12DirEntry& e, std::string path) {
  Fat12FileRecord r;
  ShortName shown = e.name;
  if (e.deleted) shown[0] = '?';
  r.name = short_name_to_string(shown);
  r.path = std::move(path);
  r.size = e.size;
  r.start_cluster = e.start_cluster;
  const std::vector<std::uint16_t> chain = read_cluster_chain(v, e.start_cluster);
  r.chain_length = static_cast<std::uint32_t>(chain.size());
  r.contiguous = std::adjacent_find(chain.begin(), chain.end(),
                                    [](std::uint16_t a, std::uint16_t b) { return b != a + 1; }) == chain.end();
  r.date = e.date;
  r.time = e.time;
  r.attributes = e.attributes;
  r.deleted = e.deleted;
  return r;
}

namespace {

void count_row(Fat12FileList& list, const Fat12FileRecord& r) {
  if (r.deleted) {
    ++list.deleted;
  } else if ((r.attributes & kAttrDirectory) != 0) {
    ++list.directories;
  } else if ((r.attributes & kAttrVolumeLabel) == 0) {
    ++list.files;
    list.total_bytes += r.size;
  }
}

}  // namespace

void list_fat12_dir(const Fat12Volume& v, const std::vector<Fat12DirEntry>& entries, unsigned depth,
                    const std::string& parent_path, std::set<std::uint16_t>& visited, Fat12FileList& list,
                    WalkBudget& budget) {
  const std::uint64_t per_cluster = cluster_bytes(v.geometry);
  for (const Fat12DirEntry& e : entries) {
    if (budget.exhausted) return;
    if (starts_with_dot(e) || is_long_name_slot(e)) continue;
    const std::string name = short_name_to_string(e.name);
    if (name.empty() || (!is_label(e) && !is_valid_8_3_name(name))) continue;
    std::string path = parent_path.empty() ? name : parent_path + "/" + name;
    Fat12FileRecord row = make_file_record(v, e, path);
    if (!budget.take(std::uint64_t{row.chain_length} * per_cluster)) return;
    count_row(list, row);
    list.rows.push_back(std::move(row));
    if (!e.is_directory() || is_label(e) || depth >= kMaxDepth || visited.contains(e.start_cluster)) continue;
    visited.insert(e.start_cluster);
    const DirectoryRead& dir = budget.directory(v, e.start_cluster);
    list_fat12_dir(v, dir.entries, depth + 1, path, visited, list, budget);
    visited.erase(e.start_cluster);
  }
}

std::expected<Fat12FileList, Fat12Error> list_fat12_files(Bytes image) {
  const auto geometry = read_fat12_geometry(image);
  if (!geometry) return std::unexpected(Fat12Error::unsupported_geometry());
  const Fat12Volume v{image, *geometry};
  Fat12FileList list;
  WalkBudget budget(image.size());
  std::set<std::uint16_t> visited;
  list_fat12_dir(v, read_root_directory(v), 0, "", visited, list, budget);
  for_each_root_slot(image, *geometry, [&](std::size_t at) {
    if (image[at] != 0xE5) return true;
    Fat12DirEntry e = entry_at(image, at);
    e.deleted = true;
    Fat12FileRecord row = make_file_record(v, e, "");
    row.path = row.name;
    count_row(list, row);
    list.rows.push_back(std::move(row));
    return true;
  });
  return list;
}

// ---- Labels ------------------------------------------------------------------------

std::optional<std::string> fat12_trimmed_text(Bytes field) {
  std::size_t end = field.size();
  while (end > 0 && (field[end - 1] == 0x00 || field[end - 1] == 0x20)) --end;
  if (end == 0) return std::nullopt;
  const Bytes kept = field.first(end);
  if (!std::all_of(kept.begin(), kept.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; })) {
    return std::nullopt;
  }
  return std::string(kept.begin(), kept.end());
}

std::vector<Fat12Label> fat12_volume_labels(Bytes image) {
  std::vector<Fat12Label> out;
  const auto geometry = read_fat12_geometry(image);
  if (!geometry) return out;
  for (const Fat12DirEntry& e : read_root_directory({image, *geometry})) {
    if (!is_label(e) || is_long_name_slot(e)) continue;
    if (std::string text = short_name_to_string(e.name); !text.empty()) {
      out.push_back({std::move(text), LabelSource::RootDirectoryEntry});
    }
  }
  if (image.size() > 53) {
    if (auto label = fat12_trimmed_text(image.subspan(43, 11))) {
      out.push_back({std::move(*label), LabelSource::BootSectorLabel});
    }
    if (auto oem = fat12_trimmed_text(image.subspan(3, 8))) out.push_back({std::move(*oem), LabelSource::OemString});
    if (const std::uint32_t serial = le32_at(image, 39); serial != 0) {
      out.push_back({fmt::format("{:08X}", serial), LabelSource::SerialNumber});
    }
  }
  return out;
}

std::optional<Fat12Label> fat12_primary_label(Bytes image) {
  auto labels = fat12_volume_labels(image);
  if (labels.empty()) return std::nullopt;
  return std::move(labels.front());
}

// ---- Checks ------------------------------------------------------------------------

FatCountCheck check_fat_count(Bytes image) {
  FatCountCheck out;
  if (image.size() < kBootSectorBytes) return out;
  out.boot_fat_count = image[16];
  const auto geometry = read_fat12_geometry(image);
  if (geometry) out.resolved_fat_count = geometry->fat_count;
  out.mismatch = out.boot_fat_count != 0 && geometry && out.boot_fat_count != out.resolved_fat_count;
  return out;
}

TotalSectorsCheck check_total_sectors(Bytes image) {
  TotalSectorsCheck out;
  if (image.size() < kBootSectorBytes) return out;
  out.boot_total_sectors = le16_at(image, 19);
  const std::uint16_t sector_size = le16_at(image, 11);
  if (sector_size == 0) return out;
  out.image_sectors = image.size() / sector_size;
  out.mismatch = out.boot_total_sectors != 0 && image.size() % sector_size == 0 && out.image_sectors < 65536 &&
                 out.image_sectors != out.boot_total_sectors;
  return out;
}

}  // namespace vq::fat12
