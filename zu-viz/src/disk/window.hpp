// A window of an image (from one sector to another): its bytes, the short
// text summary an inspect run prints for it, and its JSON forms.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "classify/string_candidates.hpp"
#include "disk/image.hpp"
#include "disk/selection.hpp"
#include "report/inspect_selection.hpp"

namespace zuviz::disk {

// The JSON record of a selection, as its writers lay it out.
struct DiskWindowRecord {
  struct Geometry {
    std::uint16_t start_track = 0;
    std::uint32_t end_track = 0;
    std::uint16_t track_count = 0;
    std::uint8_t sides = 0;
    std::uint8_t spt = 0;
    std::uint64_t image_bytes = 0;
  };
  struct ByteSpan {
    std::uint64_t file_off = 0;
    std::uint64_t file_end = 0;
    std::uint64_t bytes = 0;
  };
  DiskImageKind disk = DiskImageKind::St;
  Geometry geometry;
  ChsRange selection;
  std::uint32_t org = 0;
  ByteSpan byte_span;
  std::optional<std::vector<StringCandidate>> strings;
};

nlohmann::json serialize_disk_window(const DiskWindowRecord& record);
nlohmann::json serialize_window_geometry(const DiskWindowRecord::Geometry& geometry);
nlohmann::json serialize_byte_span(const DiskWindowRecord::ByteSpan& span);
nlohmann::json serialize_chs_range(const ChsRange& range);
nlohmann::json serialize_chs(Chs chs);

// The sectors from `from` to `to` in index order, 512 bytes each.
std::expected<std::vector<std::uint8_t>, DiskError> read_chs_range(const DiskImage& image, Chs from, Chs to);

// The "=== Disk image ===" summary of a window.
std::expected<std::string, DiskError> render_disk_window(const DiskImage& image, Chs from, Chs to, std::uint32_t org,
                                                         const InspectSelection& selection);

// The "disk" member of a disassembly's record; never fails: an end outside
// the geometry gives offset 0.
nlohmann::json disk_window_json(const DiskImage& image, Chs from, Chs to, std::uint32_t org);

}  // namespace zuviz::disk
