#include "input/string_scan.hpp"

#include <algorithm>
#include <limits>

namespace zuviz {

StringScan string_scan_for_range(std::uint32_t start, std::uint32_t length) {
  const auto end = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{start} + length, std::numeric_limits<std::uint32_t>::max()));
  StringScan scan;
  scan.text_start = scan.data_start = scan.bss_start = start;
  scan.text_end = scan.data_end = scan.bss_end = end;
  scan.base = start;
  return scan;
}

}  // namespace zuviz
