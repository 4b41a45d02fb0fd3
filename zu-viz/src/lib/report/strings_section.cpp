#include "report/strings_section.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "report/table.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

namespace {

// Wider text columns are not padded at all: the row layout keeps its widths
// in 16 bits.
constexpr std::size_t kWidestPaddedText = 0xFFFF;
constexpr std::size_t kNarrowestText = 36;
constexpr std::size_t kSegmentCell = 8;

std::string segment_cell(const StringSegment& segment) {
  if (const auto* section = std::get_if<SegmentSection>(&segment)) {
    // Cut after 8 characters, never inside one.
    std::size_t at = 0;
    for (std::size_t chars = 0; at < section->name.size() && chars < kSegmentCell; ++chars) {
      at += vq::utf8_char_at(section->name, at).size();
    }
    return write_padded_cell(std::string_view(section->name).substr(0, at), kSegmentCell, false);
  }
  const char* name = std::holds_alternative<SegmentText>(segment)   ? "TEXT"
                     : std::holds_alternative<SegmentData>(segment) ? "DATA"
                                                                    : "UNKNOWN";
  return write_padded_cell(name, kSegmentCell, false);
}

}  // namespace

std::string_view string_charset_name(StringCharset charset) {
  switch (charset) {
    case StringCharset::Ascii:
      return "Ascii";
    case StringCharset::Printable:
      return "Printable";
    case StringCharset::Atari:
      break;
  }
  return "Atari";
}

std::string render_strings_section(std::span<const StringCandidate> strings, const StringsOptions& options) {
  std::string out = fmt::format("=== Strings  ({} entries, min-len {}, charset {}) ===\n", strings.size(),
                                options.min_len, string_charset_name(options.charset));
  std::size_t width = kNarrowestText;
  for (const StringCandidate& s : strings) width = std::max(width, display_char_count(s.text));
  if (width > kWidestPaddedText) width = 0;
  for (const StringCandidate& s : strings) {
    fmt::format_to(std::back_inserter(out), "{}  0x{:08X}  {}  {:>5}  {}", write_padded_cell(s.text, width, false),
                   s.addr, segment_cell(s.segment), s.bytes_len, s.referenced ? "Y" : "-");
    if (s.label && !s.label->empty()) fmt::format_to(std::back_inserter(out), "  {}", *s.label);
    out += '\n';
  }
  return out;
}

std::string render_region_table(std::span<const Region> regions) {
  std::string out = fmt::format("=== Classified Regions  [{} regions] ===\n", regions.size());
  if (regions.empty()) return out + "(no classified regions)\n";
  out += "kind     start      end        bytes  rule\n";
  std::array<std::uint64_t, 5> totals{};
  for (const Region& r : regions) {
    const std::uint32_t size = r.end < r.start ? 0 : r.end - r.start;
    totals[static_cast<std::size_t>(r.kind)] += size;
    fmt::format_to(std::back_inserter(out), "{:<7}  0x{:08X} 0x{:08X} {:>6}  {}\n", region_kind_text(r.kind), r.start,
                   r.end, size, r.rule.value_or(r.why));
  }
  const auto total = [&](RegionKind k) { return totals[static_cast<std::size_t>(k)]; };
  fmt::format_to(std::back_inserter(out),
                 "totals: code {} B \u00B7 data {} B \u00B7 string {} B \u00B7 bss {} B \u00B7 unknown {} B "
                 "(image {} B)\n",
                 total(RegionKind::Code), total(RegionKind::Data), total(RegionKind::String), total(RegionKind::Bss),
                 total(RegionKind::Unknown),
                 total(RegionKind::Code) + total(RegionKind::Data) + total(RegionKind::String) +
                     total(RegionKind::Unknown));
  return out;
}

}  // namespace zuviz
