#include "disk/selection.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "disk/window.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz::disk {

namespace {

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
  text = vq::trim_white_space(text);
  unsigned base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.starts_with('$')) {
    text.remove_prefix(1);
    base = 16;
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = vq::hex_digit_value(static_cast<unsigned char>(c));
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    if (value > max) return std::nullopt;
  }
  return value;
}

DiskError invalid_spec(std::string_view text) { return {DiskError::InvalidChsSpec{std::string(text)}}; }

std::expected<std::optional<PartialChs>, DiskError> parse_range_end(std::string_view half) {
  half = vq::trim_white_space(half);
  if (half.empty()) return std::nullopt;
  auto chs = parse_partial_chs(half);
  if (!chs) return std::unexpected(chs.error());
  return *chs;
}

}  // namespace

DiskGeometry disk_geometry(const DiskImage& image) {
  return {image.start_track, image.track_count, image.sides, image.spt};
}

std::optional<std::uint16_t> parse_u16_number(std::string_view text) {
  const auto n = parse_number(text, 0xFFFF);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::optional<std::uint8_t> parse_u8_number(std::string_view text) {
  const auto n = parse_number(text, 0xFF);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

std::expected<PartialChs, DiskError> parse_partial_chs(std::string_view text) {
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  while (true) {
    const auto cut = rest.find_first_of("/:");
    parts.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos || parts.size() > 3) break;
    rest.remove_prefix(cut + 1);
  }
  if (parts.size() > 3) return std::unexpected(invalid_spec(text));
  PartialChs out;
  const auto track = parse_u16_number(parts[0]);
  if (!track) return std::unexpected(invalid_spec(text));
  out.track = *track;
  if (parts.size() >= 2) {
    out.side = parse_u8_number(parts[1]);
    if (!out.side) return std::unexpected(invalid_spec(text));
  }
  if (parts.size() == 3) {
    out.sector = parse_u8_number(parts[2]);
    if (!out.sector) return std::unexpected(invalid_spec(text));
  }
  return out;
}

std::expected<Chs, DiskError> parse_full_chs(std::string_view text) {
  const auto partial = parse_partial_chs(text);
  if (!partial) return std::unexpected(partial.error());
  if (!partial->side || !partial->sector) return std::unexpected(invalid_spec(text));
  return Chs{partial->track, *partial->side, *partial->sector};
}

std::expected<ChsSpec, DiskError> parse_disk_spec(std::string_view text) {
  const std::string_view value = vq::trim_white_space(text);
  if (value.empty() || vq::equals_ascii_nocase(value, "all")) return ChsSpec{};
  if (vq::equals_ascii_nocase(value, "boot") || vq::equals_ascii_nocase(value, "bootsector")) {
    const PartialChs boot{0, 0, 1};
    return ChsSpec{boot, boot};
  }
  // A minus without blanks is part of no grammar: "0-1" is refused as a
  // number rather than read as a range.
  for (const std::string_view joint : {std::string_view(".."), std::string_view(" - ")}) {
    const auto at = value.find(joint);
    if (at == std::string_view::npos) continue;
    auto start = parse_range_end(value.substr(0, at));
    if (!start) return std::unexpected(start.error());
    auto end = parse_range_end(value.substr(at + joint.size()));
    if (!end) return std::unexpected(end.error());
    return ChsSpec{*start, *end};
  }
  const auto one = parse_partial_chs(value);
  if (!one) return std::unexpected(one.error());
  return ChsSpec{*one, *one};
}

bool chs_inside(const DiskGeometry& g, Chs chs) {
  const std::uint32_t last = std::uint32_t{g.start_track} + g.track_count;  // one past the last track
  return chs.track >= g.start_track && chs.track < last && chs.side < g.sides && chs.sector >= 1 && chs.sector <= g.spt;
}

std::expected<ChsRange, DiskError> resolve_chs_spec(const DiskGeometry& g, const ChsSpec& spec) {
  const auto last_side = static_cast<std::uint8_t>(g.sides == 0 ? 0 : g.sides - 1);
  const auto last_track = static_cast<std::uint16_t>(g.start_track + g.track_count - 1);
  ChsRange range;
  range.start = spec.start ? Chs{spec.start->track, spec.start->side.value_or(0), spec.start->sector.value_or(1)}
                           : Chs{g.start_track, 0, 1};
  range.end = spec.end ? Chs{spec.end->track, spec.end->side.value_or(last_side), spec.end->sector.value_or(g.spt)}
                       : Chs{last_track, last_side, g.spt};
  if (!chs_inside(g, range.start)) return std::unexpected(DiskError{DiskError::ChsOutsideGeometry{range.start}});
  if (!chs_inside(g, range.end)) return std::unexpected(DiskError{DiskError::ChsOutsideGeometry{range.end}});
  if (range.end < range.start) return std::unexpected(DiskError{DiskError::RangeReversed{range.start, range.end}});
  return range;
}

std::uint64_t sector_index(const DiskGeometry& g, Chs chs) {
  const auto track = static_cast<std::uint16_t>(chs.track - g.start_track);
  const auto sector = static_cast<std::uint8_t>(chs.sector - 1);
  return (std::uint64_t{track} * g.sides + chs.side) * g.spt + sector;
}

Chs chs_at_index(const DiskGeometry& g, std::uint64_t index) {
  const std::uint64_t per_track = std::uint64_t{g.sides} * g.spt;
  const std::uint64_t within = index % per_track;
  // Past 16 bits the track can only be outside the geometry: keep it there.
  const std::uint64_t track = std::uint64_t{g.start_track} + index / per_track;
  return {static_cast<std::uint16_t>(std::min<std::uint64_t>(track, 0xFFFF)), static_cast<std::uint8_t>(within / g.spt),
          static_cast<std::uint8_t>(within % g.spt + 1)};
}

std::pair<std::uint64_t, std::uint64_t> sector_index_range(const DiskGeometry& g, const ChsRange& range) {
  return {sector_index(g, range.start), sector_index(g, range.end)};
}

std::uint64_t range_sector_count(std::pair<std::uint64_t, std::uint64_t> indices) {
  return indices.second < indices.first ? 0 : indices.second - indices.first + 1;
}

std::expected<std::vector<StringCandidate>, DiskError> range_strings(const DiskImage& image, const ChsRange& range,
                                                                     std::uint32_t org, const StringsOptions& options) {
  auto bytes = read_chs_range(image, range.start, range.end);
  if (!bytes) return std::unexpected(bytes.error());
  const DiskGeometry g = disk_geometry(image);
  if (!chs_inside(g, range.start)) return std::unexpected(DiskError{DiskError::ChsOutsideGeometry{range.start}});
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(bytes->size(), UINT32_MAX));
  std::vector<StringCandidate> rows =
      find_string_candidates(ByteSpan(*bytes).first(length), string_scan_for_range(org, length), options);
  // Addresses count from the org, file offsets from the start of the image.
  const std::uint64_t image_offset = sector_index(g, range.start) * kSectorBytes;
  for (StringCandidate& row : rows) row.file_off += image_offset;
  return rows;
}

std::expected<nlohmann::json, DiskError> disk_window_record(const DiskImage& image, const ChsRange& range,
                                                            std::uint32_t org, const InspectSelection& selection) {
  const DiskGeometry g = disk_geometry(image);
  if (!chs_inside(g, range.start)) return std::unexpected(DiskError{DiskError::ChsOutsideGeometry{range.start}});
  if (!chs_inside(g, range.end)) return std::unexpected(DiskError{DiskError::ChsOutsideGeometry{range.end}});
  DiskWindowRecord record;
  if (selection.strings_settings) {
    auto strings = range_strings(image, range, org, *selection.strings_settings);
    if (!strings) return std::unexpected(strings.error());
    record.strings = std::move(*strings);
  }
  record.disk = image.kind;
  record.geometry = {image.start_track, std::uint32_t{image.start_track} + image.track_count - 1,
                     image.track_count, image.sides,
                     image.spt,         image.data.size()};
  record.selection = range;
  record.org = org;
  const auto [first, last] = sector_index_range(g, range);
  record.byte_span.file_off = first * kSectorBytes;
  record.byte_span.file_end = (last + 1) * kSectorBytes;
  record.byte_span.bytes = record.byte_span.file_end - record.byte_span.file_off;
  return serialize_disk_window(record);
}

}  // namespace zuviz::disk
