// Which sectors of a floppy image a run works on: the grammar of the
// `--disk` value, its resolution against an image's geometry into an
// inclusive range of sectors, and the linear numbering of sectors.
//
// Sectors run in linear order: sectors 1 to spt of side 0, then of side 1,
// then the next track.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/string_candidates.hpp"
#include "classify/strings_options.hpp"
#include "disk/image.hpp"
#include "report/inspect_selection.hpp"

namespace zuviz::disk {

// One address as typed: a track, and optionally side and sector.
struct PartialChs {
  std::uint16_t track = 0;
  std::optional<std::uint8_t> side;
  std::optional<std::uint8_t> sector;

  friend bool operator==(const PartialChs&, const PartialChs&) = default;
};

// Both ends absent select the whole image; one absent end is an open end.
struct ChsSpec {
  std::optional<PartialChs> start;
  std::optional<PartialChs> end;

  friend bool operator==(const ChsSpec&, const ChsSpec&) = default;
};

// An inclusive range of sectors, start not after end.
struct ChsRange {
  Chs start;
  Chs end;

  friend bool operator==(const ChsRange&, const ChsRange&) = default;
};

// The four geometry fields of an image.
struct DiskGeometry {
  std::uint16_t start_track = 0;
  std::uint16_t track_count = 0;
  std::uint8_t sides = 0;
  std::uint8_t spt = 0;
};

DiskGeometry disk_geometry(const DiskImage& image);

// A number of at most 16 (8) bits: "$" or "0x" selects hexadecimal, one "+"
// may follow the prefix, no "-"; blanks around it are ignored.
std::optional<std::uint16_t> parse_u16_number(std::string_view text);
std::optional<std::uint8_t> parse_u8_number(std::string_view text);

// "track", "track/side" or "track/side/sector"; "/" and ":" both separate.
std::expected<PartialChs, DiskError> parse_partial_chs(std::string_view text);

// As `parse_partial_chs`, but side and sector must be given.
std::expected<Chs, DiskError> parse_full_chs(std::string_view text);

// The whole `--disk` value: "all" or empty, "boot", a range with ".." or
// " - " (blanks around the minus), or one address.
std::expected<ChsSpec, DiskError> parse_disk_spec(std::string_view text);

// Fills the absent parts (first sector of the first track, last sector of
// the last track, all sides) and checks both ends against the geometry.
std::expected<ChsRange, DiskError> resolve_chs_spec(const DiskGeometry& geometry, const ChsSpec& spec);

bool chs_inside(const DiskGeometry& geometry, Chs chs);

// The linear index of `chs`, with the track difference taken in 16 bits
// and sector - 1 in 8 bits, as sector addresses are stored.
std::uint64_t sector_index(const DiskGeometry& geometry, Chs chs);

// The address of linear index `index`; needs at least one side and sector.
Chs chs_at_index(const DiskGeometry& geometry, std::uint64_t index);

// The linear indices of the range's ends.
std::pair<std::uint64_t, std::uint64_t> sector_index_range(const DiskGeometry& geometry, const ChsRange& range);

// end - start + 1, or 0 for an empty pair.
std::uint64_t range_sector_count(std::pair<std::uint64_t, std::uint64_t> indices);

// The JSON record ("DiskImage") of a selection; strings only when the
// selection asks for the strings view.
std::expected<nlohmann::json, DiskError> disk_window_record(const DiskImage& image, const ChsRange& range,
                                                            std::uint32_t org, const InspectSelection& selection);

// The printable runs of the range's bytes: addresses count from `org`, file
// offsets from the start of the image.
std::expected<std::vector<StringCandidate>, DiskError> range_strings(const DiskImage& image, const ChsRange& range,
                                                                     std::uint32_t org, const StringsOptions& options);

}  // namespace zuviz::disk
