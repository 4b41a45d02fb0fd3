// The classified ranges of a text segment: what the listing made of each
// stretch and why. The core pipeline builds the ordered list of one run; the
// regions view, the JSON records and --explain read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zuviz {

enum class RegionKind : std::uint8_t { Code = 0, Data = 1, String = 2, Bss = 3, Unknown = 4 };

// "code", "data", "string", "bss" or "unknown".
std::string_view region_kind_text(RegionKind kind);

struct Region {
  std::string_view why;                 // static text
  std::optional<std::string_view> rule; // a decision rule's text; only when decisions are recorded
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // half-open
  RegionKind kind = RegionKind::Unknown;

  friend bool operator==(const Region&, const Region&) = default;
};

// A range [start, end) where instruction decoding failed.
struct UndecodableSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Appends the regions of the gap [gap_start, gap_end), which flow
// reachability left as code: code around the undecodable spans, the spans
// themselves as unknown, and an odd last byte of the text as unknown.
// `spans` is sorted by start; spans that begin before the gap are ignored.
void split_code_region(std::vector<Region>& out, std::uint32_t gap_start, std::uint32_t gap_end,
                       std::span<const UndecodableSpan> spans, std::uint32_t text_end,
                       std::uint32_t text_start);

}  // namespace zuviz
