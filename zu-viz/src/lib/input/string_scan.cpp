#include "input/string_scan.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/label_names.hpp"

namespace zuviz {

StringScan string_scan_for_program(std::uint32_t base, std::uint32_t file_offset, const SegmentBounds& bounds) {
  StringScan scan;
  scan.text_start = bounds.text_start;
  scan.text_end = bounds.text_end;
  scan.data_start = bounds.data_start;
  scan.data_end = bounds.data_end;
  scan.bss_start = bounds.bss_start;
  scan.bss_end = bounds.bss_end;
  scan.base = base;
  scan.file_offset = file_offset;
  return scan;
}

StringScan string_scan_for_range(std::uint32_t start, std::uint32_t length) {
  const auto end = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{start} + length, std::numeric_limits<std::uint32_t>::max()));
  return string_scan_for_program(start, 0, {start, end, start, end, start, end});
}

StringScan scan_with_symbol_labels(StringScan scan, std::span<const ProgramSymbol> symbols) {
  for (const ProgramSymbol& s : symbols) {
    if (is_reserved_label_name(s.name)) continue;
    scan.labels.try_emplace(s.value, s.name);
  }
  return scan;
}

StringScan scan_with_ranges(StringScan scan, std::vector<NamedRange> ranges) {
  scan.ranges = std::move(ranges);
  return scan;
}

StringScan scan_with_reloc_targets(StringScan scan, std::span<const std::uint32_t> addresses) {
  scan.referenced.insert(addresses.begin(), addresses.end());
  return scan;
}

StringScan scan_with_listed_data(StringScan scan, std::span<const Region> regions) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const Region& r : regions) {
    if (r.kind == RegionKind::Data || r.kind == RegionKind::String) ranges.emplace_back(r.start, r.end);
  }
  return scan_with_listed_data(std::move(scan), ranges);
}

StringScan scan_with_listed_data(StringScan scan, std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
  auto& out = scan.listed_data;
  out.clear();
  for (const auto& [start, end] : ranges) {
    if (start < end) out.emplace_back(start, end);
  }
  std::ranges::sort(out);
  // Overlapping rows become one, so that one halving search answers.
  std::size_t kept = 0;
  for (const auto& range : out) {
    if (kept != 0 && range.first <= out[kept - 1].second) {
      out[kept - 1].second = std::max(out[kept - 1].second, range.second);
    } else {
      out[kept++] = range;
    }
  }
  out.resize(kept);
  return scan;
}

bool listed_as_data(const StringScan& scan, std::uint32_t address) {
  const auto& ranges = scan.listed_data;
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                                   [](std::uint32_t a, const auto& r) { return a < r.first; });
  return it != ranges.begin() && address < std::prev(it)->second;
}

std::optional<std::uint64_t> ScanBoundarySource::next_scan_boundary() {
  constexpr std::size_t kSegmentBounds = 4;
  const std::size_t named = kSegmentBounds + 2 * scan_.ranges.size();
  // The listed data rows cut runs too: text that follows code in the same
  // printable run starts where the listing's data starts.
  while (cursor_ < named + 2 * scan_.listed_data.size()) {
    const std::size_t i = cursor_++;
    std::uint32_t address = 0;
    if (i < kSegmentBounds) {
      const std::uint32_t bounds[kSegmentBounds] = {scan_.text_start, scan_.text_end, scan_.data_start,
                                                    scan_.data_end};
      address = bounds[i];
    } else if (i < named) {
      const NamedRange& r = scan_.ranges[(i - kSegmentBounds) / 2];
      address = (i - kSegmentBounds) % 2 == 0 ? r.start : r.end;
    } else {
      const auto& [start, end] = scan_.listed_data[(i - named) / 2];
      address = (i - named) % 2 == 0 ? start : end;
    }
    if (address > scan_.base && address - scan_.base < length_) return address - scan_.base;
  }
  return std::nullopt;
}

}  // namespace zuviz
