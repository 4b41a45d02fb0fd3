/*
 * Turns a sector range of a disk image into bytes, a text summary or JSON. Sector addresses become
 * byte offsets through sector_index times the sector size, and the end offsets are exclusive. The
 * three users of a range differ in strictness: read_chs_range checks each sector against both the
 * geometry and the bytes present, render_disk_window checks the two ends against the geometry, and
 * disk_window_json replaces a bad end with 0.
 */
#include "disk/window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "report/string_region_json.hpp"
#include "report/strings_section.hpp"

namespace zuviz::disk {

namespace {

DiskError outside(Chs chs) { return {DiskError::ChsOutsideGeometry{chs}}; }

}  // namespace

nlohmann::json serialize_chs(Chs chs) { return {{"track", chs.track}, {"side", chs.side}, {"sector", chs.sector}}; }

nlohmann::json serialize_chs_range(const ChsRange& range) {
  return {{"from", serialize_chs(range.start)}, {"to", serialize_chs(range.end)}};
}

nlohmann::json serialize_byte_span(const DiskWindowRecord::ByteSpan& span) {
  return {{"bytes", span.bytes}, {"file_end", span.file_end}, {"file_off", span.file_off}};
}

nlohmann::json serialize_window_geometry(const DiskWindowRecord::Geometry& g) {
  return {{"end_track", g.end_track},     {"image_bytes", g.image_bytes}, {"sides", g.sides}, {"spt", g.spt},
          {"start_track", g.start_track}, {"track_count", g.track_count}};
}

// Unlike disk_window_json, this form carries "kind", "schema" and the image size, and takes its
// offsets from the record as they stand.
nlohmann::json serialize_disk_window(const DiskWindowRecord& record) {
  nlohmann::json out = {{"byte_span", serialize_byte_span(record.byte_span)},
                        {"disk", disk_image_kind_text(record.disk)},
                        {"geometry", serialize_window_geometry(record.geometry)},
                        {"kind", "DiskImage"},
                        {"org", record.org},
                        {"schema", 1},
                        {"selection", serialize_chs_range(record.selection)}};
  // Without a list the "strings" key is left out; an empty list still writes an empty array, so a
  // reader can tell the two apart.
  if (record.strings) {
    nlohmann::json rows = nlohmann::json::array();
    for (const StringCandidate& c : *record.strings) rows.push_back(to_json_value(c));
    out["strings"] = std::move(rows);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, DiskError> read_chs_range(const DiskImage& image, Chs from, Chs to) {
  const DiskGeometry g = disk_geometry(image);
  // With no sides or no sectors per track, an index has no sector to map to, so this is refused
  // before the index arithmetic.
  if (g.sides == 0 || g.spt == 0) return std::unexpected(outside(from));
  const std::uint64_t first = sector_index(g, from);
  const std::uint64_t last = sector_index(g, to);
  // Equal ends are a range of one sector. Past this test the unsigned last - first + 1 below
  // cannot wrap.
  if (last < first) return std::unexpected(DiskError{DiskError::EmptyRange{}});
  std::vector<std::uint8_t> out;
  // Capped at the image size, so a range reaching far past the end does not reserve memory for
  // sectors that cannot be read.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>((last - first + 1) * kSectorBytes, image.data.size())));
  for (std::uint64_t index = first; index <= last; ++index) {
    const Chs chs = chs_at_index(g, index);
    // An image whose bytes stop short of its geometry answers for the first
    // sector it does not hold, as for one outside the geometry.
    const std::uint64_t at = index * kSectorBytes;
    // The test of `at` against the size precedes the subtraction, which would otherwise wrap. In a
    // 1000-byte image, index 1 starts at 512 with 488 bytes left, so it is refused, and the
    // sectors gathered so far are dropped.
    if (!chs_inside(g, chs) || at > image.data.size() || image.data.size() - at < kSectorBytes) {
      return std::unexpected(outside(chs));
    }
    const auto begin = image.data.begin() + static_cast<std::ptrdiff_t>(at);
    out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(kSectorBytes));
  }
  return out;
}

std::expected<std::string, DiskError> render_disk_window(const DiskImage& image, Chs from, Chs to, std::uint32_t org,
                                                         const InspectSelection& selection) {
  const DiskGeometry g = disk_geometry(image);
  if (!chs_inside(g, from)) return std::unexpected(outside(from));
  if (!chs_inside(g, to)) return std::unexpected(outside(to));
  const std::uint64_t file_off = sector_index(g, from) * kSectorBytes;
  // One past the last byte: a window over indexes 0 to 1 runs from 0 to 1 * 512 + 512 = 1024.
  const std::uint64_t file_end = sector_index(g, to) * kSectorBytes + kSectorBytes;
  std::string out = "=== Disk image ===\n";
  out += fmt::format("disk:         {}\n", disk_image_kind_text(image.kind));
  // The last track is start plus count less one, so 80 tracks from 0 print as 0-79.
  out +=
      fmt::format("geometry:     {} tracks ({}-{}), {} side(s), {} sectors/track\n", image.track_count,
                  image.start_track, std::uint32_t{image.start_track} + image.track_count - 1, image.sides, image.spt);
  out += fmt::format("image:   {:>10} bytes ({} sectors)\n", image.data.size(), image.data.size() / kSectorBytes);
  out += fmt::format("selection:    {}/{}/{} .. {}/{}/{}  (+0x{:06X}..+0x{:06X}, org 0x{:08X})\n", from.track,
                     from.side, from.sector, to.track, to.side, to.sector, file_off, file_end, org);
  // Given string settings, the full table takes the place of the count line, whatever the mode is.
  if (selection.strings_settings) {
    auto rows = range_strings(image, {from, to}, org, *selection.strings_settings);
    if (!rows) return std::unexpected(rows.error());
    out += '\n';
    out += render_strings_section(*rows, *selection.strings_settings);
    return out;
  }
  // These settings serve the count alone; the rows are thrown away. Views mode skips the scan and
  // its line.
  if (selection.mode != InspectMode::Views) {
    StringsOptions defaults;
    defaults.min_len = 4;
    defaults.code_min_len = 8;
    defaults.max_len = 4096;
    defaults.min_score = 40;
    defaults.include_code = false;
    defaults.charset = StringCharset::Ascii;
    auto rows = range_strings(image, {from, to}, org, defaults);
    if (!rows) return std::unexpected(rows.error());
    out += fmt::format("strings:      {:>6}  (pass --inspect strings for the table)\n", rows->size());
  }
  return out;
}

nlohmann::json disk_window_json(const DiskImage& image, Chs from, Chs to, std::uint32_t org) {
  const DiskGeometry g = disk_geometry(image);
  const std::uint64_t file_off = chs_inside(g, from) ? sector_index(g, from) * kSectorBytes : 0;
  const std::uint64_t file_end = chs_inside(g, to) ? sector_index(g, to) * kSectorBytes + kSectorBytes : 0;
  // The length is held at 0 where the end does not lie past the start, since the unsigned
  // difference would wrap. With `to` outside the geometry and an offset of 1024, file_end is 0 and
  // so is the length.
  return {{"byte_span",
           {{"bytes", file_end > file_off ? file_end - file_off : 0}, {"file_end", file_end}, {"file_off", file_off}}},
          {"disk", disk_image_kind_text(image.kind)},
          {"geometry",
           {{"end_track", std::uint32_t{image.start_track} + image.track_count - 1},
            {"sides", image.sides},
            {"spt", image.spt},
            {"start_track", image.start_track},
            {"track_count", image.track_count}}},
          {"org", org},
          {"selection", serialize_chs_range({from, to})}};
}

}  // namespace zuviz::disk
