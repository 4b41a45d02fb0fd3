#include <gtest/gtest.h>

#include <cstdint>

#include "input/string_scan.hpp"

namespace zuviz {
namespace {

TEST(StringScanForRange, EverySegmentIsTheRange) {
  const struct {
    std::uint32_t start, length, end;
  } cases[] = {
      {0, 512, 512}, {0x10000, 0x2400, 0x12400}, {0xFFFFFF00u, 0x200, 0xFFFFFFFFu},  // the end saturates at the top
  };
  for (const auto& c : cases) {
    const StringScan scan = string_scan_for_range(c.start, c.length);
    for (const auto& [from, to] : {std::pair{scan.text_start, scan.text_end}, std::pair{scan.data_start, scan.data_end},
                                   std::pair{scan.bss_start, scan.bss_end}}) {
      EXPECT_EQ(from, c.start);
      EXPECT_EQ(to, c.end);
    }
    EXPECT_EQ(scan.base, c.start);
    EXPECT_EQ(scan.file_offset, 0u);
    EXPECT_TRUE(scan.labels.empty());
    EXPECT_TRUE(scan.referenced.empty());
    EXPECT_TRUE(scan.ranges.empty());
  }
}

}  // namespace
}  // namespace zuviz
