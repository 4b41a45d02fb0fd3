// The context of one scan for printable runs: where the segments lie, which
// addresses carry labels and which are referenced. Reports build it with the
// operations below and hand it to the scan.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

  friend bool operator==(const StringScan&, const StringScan&) = default;
};

// A plain byte range of `length` bytes from `start`: every segment bound is
// that range (its end saturating at the top of the address space), the file
// offset is 0, and there are no labels or references.
StringScan string_scan_for_range(std::uint32_t start, std::uint32_t length);

}  // namespace zuviz
