// Floppy images for the disk tests: made by real tools, or laid out by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "objects/container_members.hpp"
#include "vq/fat12/lib.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {

inline void PrintTo(const ExecutableHit& hit, std::ostream* os) { *os << "{" << hit.path << ", " << hit.description << "}"; }

}  // namespace zuviz

namespace zuviz::disk::testing {

using ByteVec = std::vector<std::uint8_t>;

// ---- STX containers, laid out by hand ------------------------------------

inline constexpr std::uint8_t kCrc = 0x08;
inline constexpr std::uint8_t kLost = 0x04;
inline constexpr std::uint8_t kNoData = 0x10;

// One sector as a track record describes it. Its data is 128 << size_code
// bytes of `fill`, unless `data` is given.
struct Sector {
  std::uint8_t id;
  std::uint8_t fill = 0;
  std::uint8_t fdc = 0;
  std::uint8_t size_code = 2;
  std::optional<std::uint8_t> id_track = std::nullopt;  // the record's track when absent
  ByteVec data = {};
};

struct Track {
  std::uint8_t track;
  std::uint8_t side;
  std::vector<Sector> sectors = {};
  bool descriptors = true;
  std::uint32_t fuzzy = 0;
};

inline void le16(ByteVec& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void le32(ByteVec& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A track record laid out as the format gives it: header, descriptors,
// fuzzy mask, then the sectors' data one after the other.
inline ByteVec record(const Track& t) {
  const std::size_t descriptors = t.descriptors ? t.sectors.size() : 0;
  ByteVec r(16 + 16 * descriptors + t.fuzzy, 0);
  le32(r, 4, t.fuzzy);
  le16(r, 8, static_cast<std::uint16_t>(t.sectors.size()));
  r[10] = t.descriptors ? 1 : 0;
  r[14] = static_cast<std::uint8_t>(t.track | (t.side << 7));
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < descriptors; ++i) {
    const Sector& s = t.sectors[i];
    const std::size_t d = 16 + 16 * i;
    le32(r, d, offset);
    r[d + 8] = s.id_track.value_or(t.track);
    r[d + 9] = t.side;
    r[d + 10] = s.id;
    r[d + 11] = s.size_code;
    r[d + 14] = s.fdc;
    if (s.fdc & kNoData) continue;
    ByteVec bytes = s.data;
    bytes.resize(std::size_t{128} << (s.size_code & 3), s.fill);
    r.insert(r.end(), bytes.begin(), bytes.end());
    offset += static_cast<std::uint32_t>(bytes.size());
  }
  le32(r, 0, static_cast<std::uint32_t>(r.size()));
  return r;
}

inline ByteVec stx(const std::vector<Track>& tracks, std::optional<std::uint8_t> announced = std::nullopt) {
  ByteVec b{'R', 'S', 'Y', 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b[10] = announced.value_or(static_cast<std::uint8_t>(tracks.size()));
  for (const Track& t : tracks) {
    const ByteVec r = record(t);
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}


// ---- FAT12 floppies made by the project's writer -----------------------------

inline vq::fat12::Fat12Node file_node(std::string name, ByteVec data) {
  return {vq::fat12::Fat12Node::Kind::File, std::move(name), std::move(data), {}};
}

inline vq::fat12::Fat12Node dir_node(std::string name, std::vector<vq::fat12::Fat12Node> children) {
  return {vq::fat12::Fat12Node::Kind::Directory, std::move(name), {}, std::move(children)};
}

// A 720 KB double-sided volume holding `nodes`.
inline ByteVec floppy_720k(const std::vector<vq::fat12::Fat12Node>& nodes,
                           std::optional<std::string_view> label = std::nullopt) {
  auto image = vq::fat12::format_fat12_image(vq::fat12::standard_720k_geometry(), nodes, label);
  return image ? *image : ByteVec{};
}

// Writes the 12-bit entry of `cluster` into FAT copy `copy` (0 or 1).
inline void set_fat_entry(ByteVec& image, unsigned copy, std::uint16_t cluster, std::uint16_t value) {
  const vq::fat12::Fat12Geometry g = vq::fat12::standard_720k_geometry();
  const std::size_t at =
      (std::size_t{g.reserved_sectors} + std::size_t{copy} * g.sectors_per_fat) * 512 + cluster / 2u * 3;
  if (cluster % 2 == 0) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
  } else {
    image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0x0F) | ((value << 4) & 0xF0));
    image[at + 2] = static_cast<std::uint8_t>(value >> 4);
  }
}

// Sets the last word of the boot sector so that its words sum to `sum`.
inline void set_boot_sum(ByteVec& image, std::uint16_t sum) {
  std::uint16_t partial = 0;
  for (std::size_t at = 0; at < 510; at += 2) {
    partial = static_cast<std::uint16_t>(partial + ((image[at] << 8) | image[at + 1]));
  }
  const auto last = static_cast<std::uint16_t>(sum - partial);
  image[510] = static_cast<std::uint8_t>(last >> 8);
  image[511] = static_cast<std::uint8_t>(last);
}

// ---- Real tools ---------------------------------------------------------------

// The MSA form that hmsa makes of `st`. hmsa ends with status 1 even when
// it converted, so only the file it writes tells.
inline std::optional<std::vector<std::uint8_t>> hmsa(const vq::testing::ScratchFolder& dir, const std::string& name,
                                                     const std::vector<std::uint8_t>& st) {
  if (!vq::testing::write_file(dir / name, st)) return std::nullopt;
  vq::testing::run_shell("cd " + vq::testing::shell_quote(dir.path().string()) + " && hmsa " + name);
  return vq::testing::read_file(dir / (name.substr(0, name.size() - 3) + ".msa"));
}

}  // namespace zuviz::disk::testing
