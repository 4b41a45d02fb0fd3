#include "input/string_scan.hpp"

#include <algorithm>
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

std::optional<std::uint64_t> ScanBoundarySource::next_scan_boundary() {
  constexpr std::size_t kSegmentBounds = 4;
  while (cursor_ < kSegmentBounds + 2 * scan_.ranges.size()) {
    const std::size_t i = cursor_++;
    std::uint32_t address = 0;
    if (i < kSegmentBounds) {
      const std::uint32_t bounds[kSegmentBounds] = {scan_.text_start, scan_.text_end, scan_.data_start,
                                                    scan_.data_end};
      address = bounds[i];
    } else {
      const NamedRange& r = scan_.ranges[(i - kSegmentBounds) / 2];
      address = (i - kSegmentBounds) % 2 == 0 ? r.start : r.end;
    }
    if (address > scan_.base && address - scan_.base < length_) return address - scan_.base;
  }
  return std::nullopt;
}

}  // namespace zuviz
