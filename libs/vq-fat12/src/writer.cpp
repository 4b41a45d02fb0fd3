// Formatting FAT12 volumes. Everything is laid out contiguously and in list
// order, so the same tree always gives the same image bytes.
#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "layout.hpp"
#include "vq/fat12/lib.hpp"

namespace vq::fat12 {

using namespace layout;

namespace {

using Slot = std::array<std::uint8_t, kSlotBytes>;

constexpr std::string_view kVolumeWord = "VORLIX";
// Cluster numbers from 0xFF7 up are markers; a volume with more clusters
// than this is not FAT12 to the tools that read it.
constexpr std::uint32_t kMaxClusters = 4084;
// 1980-01-01, the first day DOS dates can hold.
constexpr std::uint16_t kEpochDate = 33;

void put_le16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_le32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Slot make_slot(const ShortName& name, std::uint8_t attributes, std::uint16_t cluster, std::uint32_t size) {
  Slot s{};
  std::copy(name.begin(), name.end(), s.begin());
  s[11] = attributes;
  put_le16(s, 24, kEpochDate);
  put_le16(s, 26, cluster);
  put_le32(s, 28, size);
  return s;
}

ShortName blank_padded(std::string_view text) {
  ShortName name;
  name.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
  return name;
}

// The bytes [at, at + len) of the image, or an empty span when they are not
// all inside it (a geometry the checks let through that still does not fit).
std::span<std::uint8_t> image_area(Fat12FormatState& state, std::uint64_t at, std::uint64_t len) {
  if (at > state.image.size() || state.image.size() - at < len) return {};
  return std::span(state.image).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
}

std::expected<void, Fat12Error> write_area(Fat12FormatState& state, std::uint64_t at,
                                           std::span<const std::uint8_t> bytes) {
  const auto area = image_area(state, at, bytes.size());
  if (area.size() != bytes.size()) return std::unexpected(Fat12Error::unsupported_geometry());
  std::copy(bytes.begin(), bytes.end(), area.begin());
  return {};
}

void write_boot_sector(Fat12FormatState& state) {
  const Fat12Geometry& g = state.geometry;
  std::span<std::uint8_t> b(state.image.data(), kBootSectorBytes);
  b[0] = 0xEB;
  b[1] = 0x3E;
  b[2] = 0x90;
  const ShortName oem = blank_padded(kVolumeWord);
  std::copy_n(oem.begin(), 8, b.begin() + 3);
  put_le16(b, 11, g.bytes_per_sector);
  b[13] = g.sectors_per_cluster;
  put_le16(b, 14, g.reserved_sectors);
  b[16] = g.fat_count;
  put_le16(b, 17, g.root_entries);
  put_le16(b, 19, g.total_sectors);
  b[21] = g.media;
  put_le16(b, 22, g.sectors_per_fat);
  put_le16(b, 24, g.sectors_per_track);
  put_le16(b, 26, g.heads);
  b[38] = 0x29;  // extended boot signature: serial, label and type follow
  std::copy_n(std::string_view("QMZT").begin(), 4, b.begin() + 39);
  std::copy(state.label.begin(), state.label.end(), b.begin() + 43);
  const ShortName type = blank_padded("FAT12");
  std::copy_n(type.begin(), 8, b.begin() + 54);
  b[510] = 0x55;
  b[511] = 0xAA;
}

// Pairs of 12-bit entries packed into three bytes each; a last single entry
// takes two.
std::vector<std::uint8_t> pack_fat(const std::vector<std::uint16_t>& fat) {
  std::vector<std::uint8_t> out;
  out.reserve(fat.size() * 3 / 2 + 2);
  for (std::size_t i = 0; i < fat.size(); i += 2) {
    const std::uint16_t x = fat[i];
    if (i + 1 == fat.size()) {
      out.push_back(static_cast<std::uint8_t>(x));
      out.push_back(static_cast<std::uint8_t>(x >> 8 & 0x0F));
      break;
    }
    const std::uint16_t y = fat[i + 1];
    out.push_back(static_cast<std::uint8_t>(x));
    out.push_back(static_cast<std::uint8_t>((x >> 8 & 0x0F) | (y & 0x0F) << 4));
    out.push_back(static_cast<std::uint8_t>(y >> 4));
  }
  return out;
}

std::uint64_t clusters_for(std::uint64_t bytes, std::uint64_t per_cluster) {
  return (bytes + per_cluster - 1) / per_cluster;
}

}  // namespace

std::expected<std::uint16_t, Fat12Error> allocate_clusters(Fat12FormatState& state, std::uint64_t count) {
  const std::uint64_t first = state.next_free;
  const std::uint64_t have = cluster_count(state.geometry).first;
  const std::uint64_t need = first + count - 2;
  if (have < need) {
    return std::unexpected(Fat12Error::volume_too_small(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(need, std::numeric_limits<std::uint32_t>::max())),
        static_cast<std::uint32_t>(have)));
  }
  if (count == 0) return static_cast<std::uint16_t>(first);
  // need <= have < 0xFF7, so every cluster number below fits its FAT entry.
  for (std::uint64_t c = first; c + 1 < first + count; ++c) state.fat[c] = static_cast<std::uint16_t>(c + 1);
  state.fat[first + count - 1] = 0xFFF;
  state.next_free = static_cast<std::uint32_t>(first + count);
  return static_cast<std::uint16_t>(first);
}

std::expected<void, Fat12Error> write_fat12_directory(Fat12FormatState& state, const std::vector<Fat12Node>& nodes,
                                                      bool subdirectory, std::uint16_t first_cluster,
                                                      std::uint16_t dot_cluster, std::uint16_t dotdot_cluster) {
  const Fat12Geometry& g = state.geometry;
  const std::uint64_t per_cluster = cluster_bytes(g);
  std::vector<Slot> slots;
  if (subdirectory) {
    slots.push_back(make_slot(blank_padded("."), kAttrDirectory, dot_cluster, 0));
    slots.push_back(make_slot(blank_padded(".."), kAttrDirectory, dotdot_cluster, 0));
  } else if (state.label_supplied && state.label[0] != 0x00 && state.label[0] != 0xE5 &&
             state.label != blank_padded("")) {
    slots.push_back(make_slot(state.label, kAttrVolumeLabel, 0, 0));
  }
  for (const Fat12Node& node : nodes) {
    const auto name = to_short_name(node.name);
    if (!name) return std::unexpected(name.error());
    if (!node.is_directory()) {
      const std::uint64_t size = node.data.size();
      std::uint16_t start = 0;
      if (size > 0) {
        // A size the entry cannot hold needs more clusters than any FAT12 volume has.
        const std::uint64_t count = size > std::numeric_limits<std::uint32_t>::max()
                                        ? std::numeric_limits<std::uint32_t>::max()
                                        : clusters_for(size, per_cluster);
        const auto first = allocate_clusters(state, count);
        if (!first) return std::unexpected(first.error());
        start = *first;
        if (auto written = write_area(state, cluster_offset(g, start), node.data); !written) return written;
      }
      slots.push_back(make_slot(*name, kAttrArchive, start, static_cast<std::uint32_t>(size)));
      continue;
    }
    // Room for the children and the "." and ".." slots.
    const std::uint64_t bytes = (std::uint64_t{node.children.size()} + 2) * kSlotBytes;
    const auto first = allocate_clusters(state, clusters_for(bytes, per_cluster));
    if (!first) return std::unexpected(first.error());
    slots.push_back(make_slot(*name, kAttrDirectory, *first, 0));
    if (auto below = write_fat12_directory(state, node.children, true, *first, *first, first_cluster); !below) {
      return below;
    }
  }
  std::uint64_t at = 0;
  if (subdirectory) {
    at = cluster_offset(g, first_cluster);
  } else {
    if (slots.size() > g.root_entries) {
      return std::unexpected(Fat12Error::root_directory_full(slots.size(), g.root_entries));
    }
    at = sector_offset(g, first_root_sector(g));
  }
  for (const Slot& s : slots) {
    if (auto written = write_area(state, at, s); !written) return written;
    at += kSlotBytes;
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, Fat12Error> format_fat12_image(const Fat12Geometry& geometry,
                                                                        const std::vector<Fat12Node>& nodes,
                                                                        std::optional<std::string_view> label) {
  const Fat12Geometry& g = geometry;
  const std::uint64_t image_bytes = std::uint64_t{g.bytes_per_sector} * g.total_sectors;
  if (g.bytes_per_sector == 0 || g.sectors_per_cluster == 0 || !layout_fits(g) || !fat_is_large_enough(g) ||
      image_bytes < kBootSectorBytes || cluster_count(g).first > kMaxClusters) {
    return std::unexpected(Fat12Error::unsupported_geometry());
  }
  Fat12FormatState state;
  state.geometry = g;
  state.image.assign(static_cast<std::size_t>(image_bytes), 0);
  state.fat.assign(std::size_t{cluster_count(g).first} + 2, 0);
  state.fat[0] = static_cast<std::uint16_t>(0xF00 + g.media);
  state.fat[1] = 0xFFF;
  if (label) {
    state.label_supplied = true;
    state.label = blank_padded("");
    for (std::size_t i = 0; i < label->size() && i < state.label.size(); ++i) {
      const auto c = static_cast<std::uint8_t>((*label)[i]);
      state.label[i] = c < 0x20 || c == 0x7F  ? std::uint8_t{' '}
                       : c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A')
                                              : c;
    }
  } else {
    state.label = blank_padded(kVolumeWord);
  }
  write_boot_sector(state);
  if (auto root = write_fat12_directory(state, nodes, false, 0, 0, 0); !root) return std::unexpected(root.error());

  const std::vector<std::uint8_t> packed = pack_fat(state.fat);
  const std::uint64_t fat_bytes = std::uint64_t{g.sectors_per_fat} * g.bytes_per_sector;
  if (packed.size() > fat_bytes) return std::unexpected(Fat12Error::unsupported_geometry());
  for (std::uint64_t k = 0; k < g.fat_count; ++k) {
    const std::uint64_t at = sector_offset(g, g.reserved_sectors + k * g.sectors_per_fat);
    if (auto written = write_area(state, at, packed); !written) return std::unexpected(written.error());
  }
  return std::move(state.image);
}

namespace {

Fat12Node file_node(std::string name, Bytes bytes) {
  return {Fat12Node::Kind::File, std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Fat12Error> build_desktop_disk(Bytes desktop_inf) {
  return format_fat12_image(standard_720k_geometry(), {file_node("EMUDESK.INF", desktop_inf)}, kVolumeWord);
}

std::expected<std::vector<std::uint8_t>, Fat12Error> build_boot_disk(Bytes program, std::optional<Bytes> desktop_inf) {
  std::vector<Fat12Node> root;
  if (desktop_inf) root.push_back(file_node("EMUDESK.INF", *desktop_inf));
  root.push_back({Fat12Node::Kind::Directory, "AUTO", {}, {file_node("VBOOT.PRG", program)}});
  return format_fat12_image(standard_720k_geometry(), root, kVolumeWord);
}

}  // namespace vq::fat12
