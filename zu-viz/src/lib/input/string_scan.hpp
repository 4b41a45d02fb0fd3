// The context of one scan for printable runs: where the segments lie, which
// addresses carry labels and which are referenced. Reports build it with the
// operations below, each taking the context and handing it back, and give it
// to the scan.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/program_symbol.hpp"
#include "core/regions.hpp"

namespace zuviz {

// A named address range [start, end).
struct NamedRange {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const NamedRange&, const NamedRange&) = default;
};

struct StringScan {
  std::vector<NamedRange> ranges;
  std::unordered_map<std::uint32_t, std::string> labels;
  std::unordered_set<std::uint32_t> referenced;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_start = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t bss_end = 0;
  std::uint32_t base = 0;         // address of the first scanned byte
  std::uint32_t file_offset = 0;  // file offset of the first scanned byte
  // Where a listing of the program writes the text segment as data or text
  // ([start, end), ascending, not overlapping): a run that starts there is
  // no opcode bytes, whatever the relocations say.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listed_data;

  friend bool operator==(const StringScan&, const StringScan&) = default;
};

// The bounds of a program's three segments, each end one past its last byte.
struct SegmentBounds {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_start = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t bss_end = 0;
};

// A program's bytes from `base` on, the first of them at `file_offset` in
// its file (28 behind a GEMDOS header, else 0); no labels or references yet.
StringScan string_scan_for_program(std::uint32_t base, std::uint32_t file_offset, const SegmentBounds& bounds);

// A plain byte range of `length` bytes from `start`: every segment bound is
// that range (its end saturating at the top of the address space, so that a
// range at the top still holds its bytes), the file offset is 0, and there
// are no labels or references.
StringScan string_scan_for_range(std::uint32_t start, std::uint32_t length);

// Labels from a program's symbols in table order: the first usable name per
// address wins, names an assembler would read as something else are passed
// over.
StringScan scan_with_symbol_labels(StringScan scan, std::span<const ProgramSymbol> symbols);

// Puts `ranges` in place of the scan's named ranges.
StringScan scan_with_ranges(StringScan scan, std::vector<NamedRange> ranges);

// The addresses join the referenced ones (a program's relocation targets).
StringScan scan_with_reloc_targets(StringScan scan, std::span<const std::uint32_t> addresses);

// The data and string rows of a listing's region table become the ranges it
// writes as data; code, unknown and bss rows are left out.
StringScan scan_with_listed_data(StringScan scan, std::span<const Region> regions);
// The same from the ranges themselves ([start, end), in any order; empty
// ones are dropped, overlapping and touching ones joined).
StringScan scan_with_listed_data(StringScan scan, std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges);

// Whether `address` lies in one of the ranges the listing writes as data.
bool listed_as_data(const StringScan& scan, std::uint32_t address);

// Labels from the symbols of one section of an object: every symbol with a
// non-empty name whose section name is `section`; the first name per address
// wins. A symbol record has `name` (an optional text), `section_name` and
// `value`.
template <typename Symbol>
  requires requires(const Symbol& s) {
    { s.name.has_value() } -> std::convertible_to<bool>;
    { std::string_view(*s.name) };
    { std::string_view(s.section_name) };
    { s.value } -> std::convertible_to<std::uint32_t>;
  }
StringScan scan_with_section_labels(StringScan scan, std::span<const Symbol> symbols, std::string_view section) {
  for (const Symbol& s : symbols) {
    if (!s.name || std::string_view(*s.name).empty() || std::string_view(s.section_name) != section) continue;
    scan.labels.try_emplace(static_cast<std::uint32_t>(s.value), std::string(*s.name));
  }
  return scan;
}

// Walks the addresses that cut a scan of `length` bytes into pieces no run
// may cross: the text and data bounds, then the start and end of each named
// range, then those of each range the listing writes as data. Each call gives the next one that lies inside the bytes, as an
// offset above 0 from the scan's base, in source order (neither sorted nor
// unique); none once the sources are used up.
class ScanBoundarySource {
 public:
  ScanBoundarySource(const StringScan& scan, std::uint64_t length) : scan_(scan), length_(length) {}
  std::optional<std::uint64_t> next_scan_boundary();

 private:
  const StringScan& scan_;
  std::uint64_t length_;
  std::size_t cursor_ = 0;
};

}  // namespace zuviz
