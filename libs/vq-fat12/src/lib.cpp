#include "vq/fat12/lib.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "layout.hpp"

namespace vq::fat12 {

using namespace layout;

namespace {


// A "." slot followed by a ".." slot, both directories: the start of a
// sub-directory, wherever it lies.
bool dot_pair_at(Bytes image, std::uint64_t off) {
  if (off > image.size() || image.size() - off < 2 * kSlotBytes) return false;
  const std::size_t p = static_cast<std::size_t>(off);
  return image[p] == '.' && (image[p + 11] & kAttrDirectory) != 0 && image[p + 32] == '.' &&
         image[p + 33] == '.' && (image[p + 32 + 11] & kAttrDirectory) != 0;
}

bool printable_name(const ShortName& name) {
  return std::all_of(name.begin(), name.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

bool is_clean_volume_label(const Fat12DirEntry& e) {
  return e.attributes == kAttrVolumeLabel && printable_name(e.name) &&
         !std::all_of(e.name.begin(), e.name.end(), [](std::uint8_t c) { return c == ' '; });
}

bool is_ordinary(const Fat12DirEntry& e) { return e.name[0] != '.' && (e.attributes & kAttrVolumeLabel) == 0; }


// ---- Names -------------------------------------------------------------------

// One part of a short name as text: empty when not valid UTF-8, white space
// at its end cut.
std::string name_part(const std::uint8_t* begin, std::size_t len) {
  const std::string_view s(reinterpret_cast<const char*>(begin), len);
  if (!is_valid_utf8(s)) return {};
  return std::string(trim_white_space_end(s));
}

bool forbidden_in_name(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x21 || u > 0x7E) return true;
  return std::string_view("\"*/<>?\\|").find(c) != std::string_view::npos;
}

}  // namespace

// ---- Errors --------------------------------------------------------------------

std::string Fat12Error::message() const {
  switch (kind_) {
    case Kind::VolumeTooSmall:
      return fmt::format("volume too small: need {} clusters, have {}", first_, second_);
    case Kind::RootDirectoryFull:
      return fmt::format("root directory full: {} entries, max {}", first_, second_);
    case Kind::UnsupportedGeometry:
      return "unsupported or inconsistent FAT12 geometry";
    case Kind::InvalidName:
      return fmt::format("invalid 8.3 name: {}", name_);
  }
  return "internal: unknown FAT12 error";
}

// ---- Derived quantities ----------------------------------------------------------

namespace {

// The layouts that an image of exactly these sizes is tried with; all have
// 512-byte sectors, one reserved sector, two FATs and two heads.
struct StandardLayout {
  std::size_t image_bytes;
  std::uint16_t root_entries;
  std::uint16_t total_sectors;
  std::uint16_t sectors_per_fat;
  std::uint16_t sectors_per_track;
  std::uint8_t sectors_per_cluster;
  std::uint8_t media;
};

constexpr StandardLayout kStandardLayouts[] = {
    {737280, 112, 1440, 3, 9, 2, 0xF9},
    {1474560, 224, 2880, 9, 18, 1, 0xF0},
    {1763328, 224, 3444, 10, 21, 1, 0xF0},
};

std::optional<Fat12Geometry> standard_layout_for_size(std::size_t size) {
  for (const StandardLayout& l : kStandardLayouts) {
    if (l.image_bytes != size) continue;
    return Fat12Geometry{.bytes_per_sector = 512,
                         .sectors_per_cluster = l.sectors_per_cluster,
                         .reserved_sectors = 1,
                         .fat_count = 2,
                         .root_entries = l.root_entries,
                         .total_sectors = l.total_sectors,
                         .media = l.media,
                         .sectors_per_fat = l.sectors_per_fat,
                         .sectors_per_track = l.sectors_per_track,
                         .heads = 2};
  }
  return std::nullopt;
}

}  // namespace

Fat12Geometry standard_720k_geometry() { return *standard_layout_for_size(737280); }

std::uint16_t first_data_sector(const Fat12Geometry& g) {
  return sat16(std::uint64_t{first_root_sector(g)} + root_dir_sectors(g));
}

std::pair<std::uint16_t, std::uint16_t> cluster_count(const Fat12Geometry& g) {
  const std::uint16_t fds = first_data_sector(g);
  const std::uint16_t data = g.total_sectors > fds ? static_cast<std::uint16_t>(g.total_sectors - fds) : 0;
  if (g.sectors_per_cluster == 0) return {0, data};
  return {static_cast<std::uint16_t>(data / g.sectors_per_cluster),
          static_cast<std::uint16_t>(data % g.sectors_per_cluster)};
}

std::uint64_t data_area_bytes(const Fat12Geometry& g) {
  return std::uint64_t{clusters_of(g)} * g.sectors_per_cluster * g.bytes_per_sector;
}

bool fat_is_large_enough(const Fat12Geometry& g) {
  const std::uint64_t clusters = clusters_of(g);
  const std::uint16_t needed = sat16((3 * clusters + 1) / 2 + 3);
  return sat16(std::uint64_t{g.sectors_per_fat} * g.bytes_per_sector) >= needed;
}

// ---- Geometry ------------------------------------------------------------------------

std::size_t count_plausible_root_entries(Bytes image, const Fat12Geometry& g) {
  if (g.bytes_per_sector == 0 || g.sectors_per_cluster == 0 || !layout_fits(g)) return 0;
  const std::uint32_t clusters = clusters_of(g);
  std::size_t count = 0;
  walk_root_slots(image, g, [&](const Fat12DirEntry& e) {
    if (e.start_cluster != 0) {
      if (is_plausible_entry(e) && e.start_cluster != 1 && e.start_cluster <= clusters + 1) ++count;
    } else if (is_plausible_entry(e) || is_clean_volume_label(e)) {
      ++count;
    }
    return true;
  });
  return count;
}

std::size_t count_root_entries_in_use(Bytes image, const Fat12Geometry& g) {
  std::size_t count = 0;
  walk_root_slots(image, g, [&](const Fat12DirEntry&) {
    ++count;
    return true;
  });
  return count;
}

bool first_fat_sector_nonzero(Bytes image, const Fat12Geometry& g) {
  if (g.bytes_per_sector == 0 || g.sectors_per_cluster == 0 || g.fat_count == 0 || !layout_fits(g) ||
      !fat_is_large_enough(g)) {
    return false;
  }
  const std::uint64_t fat = sector_offset(g, g.reserved_sectors);
  if (image.size() < fat + g.bytes_per_sector) return false;
  if (image.size() <= sector_offset(g, first_data_sector(g))) return false;
  const auto sector = image.subspan(static_cast<std::size_t>(fat), g.bytes_per_sector);
  return std::any_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b != 0; });
}

Fat12Geometry repair_fat_count(Bytes image, const Fat12Geometry& g) {
  if (g.bytes_per_sector == 0) return g;
  const auto shows_root = [&](const Fat12Geometry& t) {
    return layout_fits(t) && count_plausible_root_entries(image, t) >= 1;
  };
  if (shows_root(g)) return g;
  if (g.fat_count != 2) {
    Fat12Geometry two = g;
    two.fat_count = 2;
    if (shows_root(two)) return two;
  }
  if (g.fat_count == 1) return g;
  Fat12Geometry one = g;
  one.fat_count = 1;
  if (shows_root(one)) return one;
  return g;
}

namespace {

Fat12Geometry boot_sector_fields(Bytes image) {
  return {.bytes_per_sector = le16_at(image, 11),
          .sectors_per_cluster = image[13],
          .reserved_sectors = le16_at(image, 14),
          .fat_count = image[16],
          .root_entries = le16_at(image, 17),
          .total_sectors = le16_at(image, 19),
          .media = image[21],
          .sectors_per_fat = le16_at(image, 22),
          .sectors_per_track = le16_at(image, 24),
          .heads = le16_at(image, 26)};
}

// A geometry the rest of the reader can safely use on this image.
bool acceptable(Bytes image, const Fat12Geometry& g) {
  return g.bytes_per_sector != 0 && layout_fits(g) && fat_is_large_enough(g) &&
         image.size() > sector_offset(g, first_data_sector(g));
}

}  // namespace

std::optional<Fat12Geometry> parse_bpb(Bytes image) {
  if (image.size() < kBootSectorBytes) return std::nullopt;
  Fat12Geometry g = boot_sector_fields(image);
  if (g.total_sectors == 0 || g.fat_count == 0 || g.sectors_per_cluster == 0 || g.bytes_per_sector == 0 ||
      g.sectors_per_fat == 0) {
    return std::nullopt;
  }
  g.reserved_sectors = std::max<std::uint16_t>(g.reserved_sectors, 1);
  if (!layout_fits(g) || image.size() != std::uint64_t{g.total_sectors} * g.bytes_per_sector ||
      !fat_is_large_enough(g)) {
    return std::nullopt;
  }
  const Fat12Geometry repaired = repair_fat_count(image, g);
  if (repaired.bytes_per_sector == 0 || !layout_fits(repaired) || !fat_is_large_enough(repaired)) {
    return std::nullopt;
  }
  return repaired;
}

std::optional<Fat12Geometry> guess_fat12_geometry(Bytes image, const Fat12Geometry& tmpl) {
  if (image.size() < kBootSectorBytes) return std::nullopt;
  const Fat12Geometry boot = boot_sector_fields(image);
  if (boot.fat_count == 0 || boot.sectors_per_cluster == 0 || boot.bytes_per_sector == 0 ||
      boot.bytes_per_sector != tmpl.bytes_per_sector || image.size() % boot.bytes_per_sector != 0) {
    return std::nullopt;
  }
  const std::size_t n = image.size() / boot.bytes_per_sector;
  if (n >= 65536) return std::nullopt;
  const auto sectors = static_cast<std::uint16_t>(n);

  Fat12Geometry from_bpb = boot;
  from_bpb.reserved_sectors = std::max<std::uint16_t>(from_bpb.reserved_sectors, 1);
  from_bpb.total_sectors = sectors;
  from_bpb = repair_fat_count(image, from_bpb);
  Fat12Geometry from_template = tmpl;
  from_template.total_sectors = sectors;

  // Slots in use count only for a layout whose first FAT sector is really
  // there and written.
  const auto in_use_score = [&](const Fat12Geometry& g) -> std::size_t {
    if (g.sectors_per_fat == 0 || !first_fat_sector_nonzero(image, g)) return 0;
    return count_root_entries_in_use(image, g);
  };
  const std::size_t bpb_score = in_use_score(from_bpb);
  const std::size_t template_score = in_use_score(from_template);

  // An image padded with zeros past a 720 KB volume.
  std::optional<Fat12Geometry> zero_tail;
  std::size_t zero_tail_score = 0;
  constexpr std::size_t k720k = 737280;
  if (boot.total_sectors == 1440 && tmpl == standard_720k_geometry() && n >= 1441 && image.size() >= k720k &&
      std::all_of(image.begin() + k720k, image.end(), [](std::uint8_t b) { return b == 0; })) {
    const Fat12Geometry g = repair_fat_count(image, standard_720k_geometry());
    if (first_fat_sector_nonzero(image, g)) {
      zero_tail = g;
      zero_tail_score = count_plausible_root_entries(image, g);
    }
  }

  std::optional<Fat12Geometry> standard;
  std::size_t standard_score = 0;
  if (const auto row = standard_layout_for_size(image.size())) {
    const auto first_fat = image.subspan(512, 512);
    if (fat_is_large_enough(*row) &&
        std::any_of(first_fat.begin(), first_fat.end(), [](std::uint8_t b) { return b != 0; })) {
      standard = row;
      standard_score = count_plausible_root_entries(image, *row);
    }
  }

  Fat12Geometry chosen;
  if (template_score < bpb_score) {
    chosen = from_bpb;
  } else if (template_score > 0) {
    chosen = from_template;
  } else if (zero_tail && (zero_tail_score > 0 || standard_score == 0)) {
    chosen = *zero_tail;
  } else if (standard && standard_score > 0) {
    chosen = *standard;
  } else {
    chosen = first_fat_sector_nonzero(image, from_bpb) ? from_bpb : from_template;
  }
  if (!acceptable(image, chosen)) return std::nullopt;
  return chosen;
}

std::optional<Fat12Geometry> read_fat12_geometry(Bytes image) {
  if (auto strict = parse_bpb(image)) return strict;
  if (image.size() >= 7168) {
    if (auto guess = guess_fat12_geometry(image, standard_720k_geometry())) return guess;
  }
  if (const auto row = standard_layout_for_size(image.size())) return guess_fat12_geometry(image, *row);
  return std::nullopt;
}

// ---- Low-level reading -----------------------------------------------------------------

std::uint16_t read_fat_entry(const Fat12Volume& v, std::uint16_t cluster) {
  const std::uint64_t at = sector_offset(v.geometry, v.geometry.reserved_sectors) + std::uint64_t{cluster / 2u} * 3;
  if (at > v.image.size() || v.image.size() - at < 3) return 0xFFF;
  const std::size_t p = static_cast<std::size_t>(at);
  const std::uint8_t b0 = v.image[p];
  const std::uint8_t b1 = v.image[p + 1];
  const std::uint8_t b2 = v.image[p + 2];
  if (cluster % 2 == 0) return static_cast<std::uint16_t>(b0 | ((b1 & 0x0F) << 8));
  return static_cast<std::uint16_t>((b1 >> 4) | (b2 << 4));
}

ChainWalk walk_cluster_chain(const Fat12Volume& v, std::uint16_t start) {
  const std::uint32_t limit = std::uint32_t{clusters_of(v.geometry)} + 2;
  std::vector<std::uint8_t> visited(limit, 0);
  ChainWalk walk;
  std::uint16_t c = start;
  // Every cluster is taken at most once, so the walk ends within `limit`
  // steps at one of the six ends.
  for (;;) {
    walk.end_value = c;
    if (c == 0) {
      walk.end = ChainEnd::Free;
    } else if (c == 1) {
      walk.end = ChainEnd::Reserved;
    } else if (c >= 0xFF8) {
      walk.end = ChainEnd::EndMark;
    } else if (c == kLastChainCluster) {
      walk.end = ChainEnd::Bad;
    } else if (c >= limit) {
      walk.end = ChainEnd::OutOfRange;
    } else if (visited[c] != 0) {
      walk.end = ChainEnd::Loop;
    } else {
      visited[c] = 1;
      walk.clusters.push_back(c);
      c = read_fat_entry(v, c);
      continue;
    }
    return walk;
  }
}

std::vector<std::uint16_t> read_cluster_chain(const Fat12Volume& v, std::uint16_t start) {
  return walk_cluster_chain(v, start).clusters;
}

std::optional<ChainDamage> file_chain_damage(const Fat12Volume& v, const Fat12DirEntry& e) {
  if (e.size == 0) return std::nullopt;
  const ChainWalk walk = walk_cluster_chain(v, e.start_cluster);
  const std::uint64_t span = cluster_bytes(v.geometry);
  ChainDamage damage;
  damage.declared_size = e.size;
  damage.last_cluster = static_cast<std::uint16_t>(std::uint32_t{clusters_of(v.geometry)} + 1);
  damage.chain_clusters = static_cast<std::uint32_t>(walk.clusters.size());
  bool past_image = false;
  for (const std::uint16_t c : walk.clusters) {
    const std::uint64_t off = cluster_offset(v.geometry, c);
    if (off >= v.image.size()) {
      past_image = true;
      continue;
    }
    damage.chain_bytes += std::min<std::uint64_t>(span, v.image.size() - off);
    if (off + span > v.image.size()) past_image = true;
  }
  if (damage.chain_bytes >= e.size) return std::nullopt;
  damage.cluster = walk.end_value;
  if (walk.clusters.empty() && walk.end != ChainEnd::EndMark) {
    damage.kind = ChainDamage::Kind::StartOutOfRange;
  } else if (past_image) {
    damage.kind = ChainDamage::Kind::PastImage;
  } else if (walk.end == ChainEnd::Loop) {
    damage.kind = ChainDamage::Kind::Loop;
  } else if (walk.end == ChainEnd::OutOfRange) {
    damage.kind = ChainDamage::Kind::LinkOutOfRange;
  } else if (e.size > std::uint64_t{clusters_of(v.geometry)} * span) {
    damage.kind = ChainDamage::Kind::SizePastVolume;
  } else {
    damage.kind = ChainDamage::Kind::ShortChain;
  }
  return damage;
}

std::vector<Fat12DirEntry> read_dir_entries(Bytes image, std::size_t offset, std::size_t max_slots) {
  std::vector<Fat12DirEntry> out;
  std::uint64_t off = offset;
  for (std::size_t i = 0; i < max_slots && slot_fits(image, off); ++i, off += kSlotBytes) {
    const std::uint8_t first = image[static_cast<std::size_t>(off)];
    if (first == 0x00) break;
    if (first == 0xE5) continue;
    out.push_back(entry_at(image, static_cast<std::size_t>(off)));
  }
  return out;
}

std::vector<Fat12DirEntry> read_root_directory(const Fat12Volume& v) {
  const Fat12Geometry& g = v.geometry;
  const auto ordinary = [](const std::vector<Fat12DirEntry>& list) {
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), is_ordinary));
  };
  const auto read_at_sector = [&](std::uint64_t sector) -> std::vector<Fat12DirEntry> {
    const std::uint64_t off = sector_offset(g, sector);
    if (off > v.image.size()) return {};
    return read_dir_entries(v.image, static_cast<std::size_t>(off), g.root_entries);
  };
  const std::uint16_t root = first_root_sector(g);
  std::vector<Fat12DirEntry> list = read_at_sector(root);
  std::size_t best = ordinary(list);
  // A damaged BPB may point past or before the real root: try where the
  // common layouts keep it.
  if (best == 0) {
    for (const std::uint16_t sector : {std::uint16_t{7}, std::uint16_t{10}, std::uint16_t{11}}) {
      if (sector == root) continue;
      auto trial = read_at_sector(sector);
      if (const std::size_t n = ordinary(trial); n > best) {
        best = n;
        list = std::move(trial);
      }
    }
  }
  if (best == 0) {
    const std::uint64_t off = sector_offset(g, first_data_sector(g));
    if (off <= v.image.size()) {
      const std::size_t slots = std::size_t{g.bytes_per_sector / 32u} * root_dir_sectors(g);
      for (const Fat12DirEntry& e : read_dir_entries(v.image, static_cast<std::size_t>(off), slots)) {
        if (!is_plausible_entry(e) || e.is_directory()) continue;
        const bool known = std::any_of(list.begin(), list.end(), [&](const Fat12DirEntry& k) {
          return k.name == e.name && k.attributes == e.attributes && k.start_cluster == e.start_cluster;
        });
        if (!known) list.push_back(e);
      }
    }
  }
  return list;
}

namespace {

// Calls `visit(offset, cluster)` for every "." and ".." pair in the data
// area, in image order, until it answers false; `cluster` is the "." slot's.
template <typename Visit>
void for_each_dot_pair(const Fat12Volume& v, Visit visit) {
  for (std::uint64_t off = sector_offset(v.geometry, first_data_sector(v.geometry));
       off + 2 * kSlotBytes <= v.image.size(); off += kSlotBytes) {
    if (!dot_pair_at(v.image, off)) continue;
    const auto at = static_cast<std::size_t>(off);
    if (!visit(at, le16_at(v.image, at + 26))) return;
  }
}

// A sub-directory at its cluster, or else at the offset that `locate`
// answers for its displaced "." slot.
template <typename Locate>
DirectoryRead read_directory_with(const Fat12Volume& v, std::uint16_t start_cluster, Locate locate) {
  DirectoryRead out;
  if (start_cluster < 2 || start_cluster > kLastDirectoryCluster) return out;
  const Fat12Geometry& g = v.geometry;
  const std::size_t per_cluster = std::max<std::size_t>(1, cluster_bytes(g) / kSlotBytes);
  if (dot_pair_at(v.image, cluster_offset(g, start_cluster))) {
    for (const std::uint16_t c : read_cluster_chain(v, start_cluster)) {
      const std::uint64_t off = cluster_offset(g, c);
      if (off > v.image.size()) break;
      auto slots = read_dir_entries(v.image, static_cast<std::size_t>(off), per_cluster);
      const bool last = slots.size() < per_cluster;
      out.entries.insert(out.entries.end(), slots.begin(), slots.end());
      if (last) break;
    }
    return out;
  }
  if (const std::optional<std::size_t> off = locate()) {
    out.entries = read_dir_entries(v.image, *off, 2 * per_cluster);
    out.displaced = true;
    out.offset = *off;
  }
  return out;
}

}  // namespace

DirectoryRead read_directory(const Fat12Volume& v, std::uint16_t start_cluster) {
  // The directory is not where its cluster says: look for its "." slot.
  return read_directory_with(v, start_cluster, [&] {
    std::optional<std::size_t> found;
    for_each_dot_pair(v, [&](std::size_t off, std::uint16_t cluster) {
      if (cluster == start_cluster) found = off;
      return !found;
    });
    return found;
  });
}

std::vector<std::uint8_t> read_chain_data(const Fat12Volume& v, std::uint16_t start, std::uint32_t size) {
  std::vector<std::uint8_t> out;
  if (size == 0) return out;
  const std::uint64_t span = cluster_bytes(v.geometry);
  for (const std::uint16_t c : read_cluster_chain(v, start)) {
    const std::uint64_t off = cluster_offset(v.geometry, c);
    if (off >= v.image.size()) continue;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(span, v.image.size() - off));
    const auto from = v.image.begin() + static_cast<std::ptrdiff_t>(off);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(take));
    if (out.size() >= size) break;
  }
  if (out.size() > size) out.resize(size);
  return out;
}

bool is_plausible_entry(const Fat12DirEntry& e) {
  if ((e.attributes & kAttrVolumeLabel) != 0 || e.attributes >= 0x40) return false;
  if (e.name[0] == '.' || !printable_name(e.name)) return false;
  const std::string shown = short_name_to_string(e.name);
  return shown.find_first_not_of("_.") != std::string::npos;
}

// ---- Names ---------------------------------------------------------------------------------

std::string short_name_to_string(const ShortName& name) {
  std::string base = name_part(name.data(), 8);
  const std::string ext = name_part(name.data() + 8, 3);
  if (!ext.empty()) {
    base.push_back('.');
    base += ext;
  }
  return base;
}

std::expected<ShortName, Fat12Error> to_short_name(std::string_view text) {
  const auto dot = text.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? text : text.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  const auto refuse = [&] { return std::unexpected(Fat12Error::invalid_name(std::string(text))); };
  if (base.empty() || base.size() > 8 || ext.size() > 3) return refuse();
  if (std::any_of(base.begin(), base.end(), forbidden_in_name) || base.find('.') != std::string_view::npos ||
      std::any_of(ext.begin(), ext.end(), forbidden_in_name)) {
    return refuse();
  }
  ShortName out;
  out.fill(' ');
  const auto upper = [](char c) {
    return static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  };
  // Indexed with the field widths as bounds: GCC 12 at -O3 cannot see that
  // the lengths were checked above and warns of an overflow otherwise.
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) out[i] = upper(base[i]);
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = upper(ext[i]);
  return out;
}

bool is_valid_8_3_name(std::string_view text) { return to_short_name(text).has_value(); }

std::string raw_short_name(const ShortName& name) {
  const auto part = [&](std::size_t from, std::size_t width, bool keep_one) {
    std::size_t len = width;
    while (len > 0 && name[from + len - 1] == ' ') --len;
    if (len == 0 && keep_one) len = 1;
    return std::string(reinterpret_cast<const char*>(name.data() + from), len);
  };
  std::string out = part(0, 8, true);
  if (const std::string ext = part(8, 3, false); !ext.empty()) out += "." + ext;
  return out;
}

// ---- Whole-image operations ------------------------------------------------------------------

WalkBudget::WalkBudget(std::size_t image_size)
    : nodes_left(kMaxNodes), bytes_left(std::min<std::uint64_t>(kMaxBytes, std::uint64_t{image_size} * 4)) {}

bool WalkBudget::take(std::uint64_t bytes) {
  if (exhausted || nodes_left == 0 || bytes > bytes_left) {
    exhausted = true;
    return false;
  }
  --nodes_left;
  bytes_left -= bytes;
  return true;
}

const DirectoryRead& WalkBudget::directory(const Fat12Volume& volume, std::uint16_t start_cluster) {
  auto it = directories.find(start_cluster);
  if (it != directories.end()) return it->second;
  // One scan of the data area serves every displaced directory of the walk,
  // where a scan per directory would cost directories x image size.
  const auto locate = [&]() -> std::optional<std::size_t> {
    if (!dot_slots) {
      dot_slots.emplace();
      for_each_dot_pair(volume, [&](std::size_t off, std::uint16_t cluster) {
        dot_slots->emplace(cluster, off);
        return true;
      });
    }
    const auto found = dot_slots->find(start_cluster);
    if (found == dot_slots->end()) return std::nullopt;
    return found->second;
  };
  return directories.emplace(start_cluster, read_directory_with(volume, start_cluster, locate)).first->second;
}

namespace {

// The "." and ".." entries of a sub-directory: links, not members.
bool is_dot_entry(const Fat12DirEntry& e) {
  static constexpr ShortName kDot = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static constexpr ShortName kDotDot = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  return e.name == kDot || e.name == kDotDot;
}

// The name an entry is listed under: its 8.3 name, or, when its bytes make
// none, the bytes themselves (an entry is never left out for its name).
std::string listed_name(const Fat12DirEntry& e, bool& raw) {
  std::string name = short_name_to_string(e.name);
  raw = name.empty() || !is_valid_8_3_name(name);
  return raw ? raw_short_name(e.name) : name;
}

// A file of a displaced directory: its leading bytes may sit in the sector
// right after the directory's first sector rather than in its own chain.
std::vector<std::uint8_t> file_bytes(const Fat12Volume& v, const Fat12DirEntry& e, bool displaced,
                                     std::size_t offset) {
  std::vector<std::uint8_t> chain = read_chain_data(v, e.start_cluster, e.size);
  const std::uint64_t p = std::uint64_t{offset} + v.geometry.bytes_per_sector;
  if (!displaced || v.image.size() < p) return chain;
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(e.size, v.image.size() - p));
  const auto lead = v.image.subspan(static_cast<std::size_t>(p), k);
  if (std::all_of(lead.begin(), lead.end(), [](std::uint8_t b) { return b == 0; })) return chain;
  std::vector<std::uint8_t> out(lead.begin(), lead.end());
  if (chain.size() > k) out.insert(out.end(), chain.begin() + static_cast<std::ptrdiff_t>(k), chain.end());
  if (out.size() > e.size) out.resize(e.size);
  return out;
}

}  // namespace

std::vector<Fat12Node> build_file_tree(const Fat12Volume& v, const std::vector<Fat12DirEntry>& entries,
                                       unsigned depth, bool displaced, std::size_t offset,
                                       std::set<std::uint16_t>& path, WalkBudget& budget) {
  std::vector<Fat12Node> nodes;
  for (const Fat12DirEntry& e : entries) {
    if (budget.exhausted) break;
    if ((e.attributes & kAttrVolumeLabel) != 0 || is_dot_entry(e)) continue;
    bool raw = false;
    std::string name = listed_name(e, raw);
    if (!e.is_directory()) {
      std::vector<std::uint8_t> data = file_bytes(v, e, displaced, offset);
      if (!budget.take(data.size())) break;
      nodes.push_back({Fat12Node::Kind::File, std::move(name), std::move(data), {}, raw});
      continue;
    }
    if (path.contains(e.start_cluster)) continue;
    if (depth >= kMaxDepth) {
      budget.depth_cut = true;
      continue;
    }
    if (!budget.take(0)) break;
    path.insert(e.start_cluster);
    // The memo is a std::map: entries added further down keep this one in place.
    const DirectoryRead& dir = budget.directory(v, e.start_cluster);
    auto children = build_file_tree(v, dir.entries, depth + 1, dir.displaced, dir.offset, path, budget);
    path.erase(e.start_cluster);
    nodes.push_back({Fat12Node::Kind::Directory, std::move(name), {}, std::move(children), raw});
  }
  return nodes;
}

std::expected<std::vector<Fat12Node>, Fat12Error> read_fat12_files(Bytes image) {
  auto tree = read_fat12_tree(image);
  if (!tree) return std::unexpected(tree.error());
  return std::move(tree->nodes);
}

std::optional<Fat12DirEntry> find_fat12_entry(Bytes image, std::string_view path) {
  const auto geometry = read_fat12_geometry(image);
  if (!geometry) return std::nullopt;
  const Fat12Volume v{image, *geometry};
  WalkBudget budget(image.size());
  std::vector<Fat12DirEntry> entries = read_root_directory(v);
  for (unsigned depth = 0; depth <= kMaxDepth; ++depth) {
    const std::size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    const auto named = std::find_if(entries.begin(), entries.end(), [&](const Fat12DirEntry& e) {
      if ((e.attributes & kAttrVolumeLabel) != 0 || is_dot_entry(e)) return false;
      bool raw = false;
      const std::string name = listed_name(e, raw);
      return name.size() == part.size() &&
             std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
               const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
               return up(a) == up(b);
             });
    });
    if (named == entries.end()) return std::nullopt;
    if (cut == std::string_view::npos) return *named;
    if (!named->is_directory()) return std::nullopt;
    path.remove_prefix(cut + 1);
    entries = budget.directory(v, named->start_cluster).entries;
  }
  return std::nullopt;
}

std::expected<Fat12Tree, Fat12Error> read_fat12_tree(Bytes image) {
  const auto geometry = read_fat12_geometry(image);
  if (!geometry) return std::unexpected(Fat12Error::unsupported_geometry());
  const Fat12Volume v{image, *geometry};
  const Fat12Geometry& g = *geometry;
  WalkBudget budget(image.size());

  const std::vector<Fat12DirEntry> root = read_root_directory(v);
  std::set<std::uint16_t> path;
  std::vector<Fat12Node> top = build_file_tree(v, root, 0, false, 0, path, budget);

  std::set<std::uint16_t> root_dirs;
  for (const Fat12DirEntry& e : root) {
    if (e.is_directory() && e.start_cluster > 1) root_dirs.insert(e.start_cluster);
  }
  const auto key_of = [](const Fat12Node& n) { return n.is_directory() ? n.name + "/" : n.name; };
  std::set<std::string> keys;
  for (const Fat12Node& n : top) keys.insert(key_of(n));

  // Sub-directories of the root that lost their root entry: a "." and ".."
  // pair whose parent is the root, just after the root directory.
  const std::size_t per_cluster = std::max<std::size_t>(1, cluster_bytes(g) / kSlotBytes);
  const std::uint64_t first = sector_offset(g, first_data_sector(g));
  const std::uint64_t end = std::min<std::uint64_t>(
      image.size(), sector_offset(g, std::uint64_t{first_data_sector(g)} + root_dir_sectors(g) + 8));
  for (std::uint64_t off = first; off < end && off + 2 * kSlotBytes <= image.size(); off += kSlotBytes) {
    if (budget.exhausted) break;
    const std::size_t p = static_cast<std::size_t>(off);
    if (!dot_pair_at(image, off) || le16_at(image, p + 32 + 26) != 0 || root_dirs.contains(le16_at(image, p + 26))) {
      continue;
    }
    std::vector<Fat12DirEntry> slots = read_dir_entries(image, p, 2 * per_cluster);
    std::erase_if(slots, [](const Fat12DirEntry& e) { return !is_plausible_entry(e); });
    std::set<std::uint16_t> fresh;
    for (Fat12Node& n : build_file_tree(v, slots, 0, true, p, fresh, budget)) {
      if (keys.insert(key_of(n)).second) top.push_back(std::move(n));
    }
  }
  return Fat12Tree{std::move(top), budget.depth_cut, budget.exhausted};
}

std::vector<std::uint8_t> read_fat12_file(Bytes image, std::uint16_t start_cluster, std::size_t max_bytes) {
  std::vector<std::uint8_t> out;
  if (max_bytes == 0) return out;
  const auto geometry = read_fat12_geometry(image);
  if (!geometry) return out;
  const Fat12Volume v{image, *geometry};
  const std::uint64_t span = cluster_bytes(*geometry);
  for (const std::uint16_t c : read_cluster_chain(v, start_cluster)) {
    const std::uint64_t off = cluster_offset(*geometry, c);
    if (off >= image.size()) break;
    const std::uint64_t take = std::min({span, image.size() - off, std::uint64_t{max_bytes - out.size()}});
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(off);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(take));
    if (out.size() >= max_bytes) break;
  }
  return out;
}

}  // namespace vq::fat12
