/*
 * Checks how a stretch of code is cut into regions around spans that do not decode, and which word
 * stands for each region kind. Small builders supply the expected regions with their reason texts,
 * and each case compares complete Region values. The function under test appends to a list owned
 * by the caller, so the cases start with one entry already in it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/regions.hpp"

namespace zuviz {
namespace {

// The reason text takes part in the comparison, so changing it in the splitter breaks the cases.
Region code(std::uint32_t s, std::uint32_t e) { return Region{"reachability", std::nullopt, s, e, RegionKind::Code}; }
Region undecodable(std::uint32_t s, std::uint32_t e) {
  return Region{"undecodable", std::nullopt, s, e, RegionKind::Unknown};
}
Region uncovered(std::uint32_t s, std::uint32_t e) {
  return Region{"uncovered", std::nullopt, s, e, RegionKind::Unknown};
}

struct SplitCase {
  const char* what;
  std::uint32_t a, b;
  std::vector<UndecodableSpan> spans;
  std::uint32_t text_end;
  std::vector<Region> expected;
};

// Text segment [$1000, $1101): odd length 257.
constexpr std::uint32_t kTextStart = 0x1000;
// Instructions are made of 16-bit words, so the last byte at 0x1100 cannot be code. It becomes an
// uncovered region of one byte unless an undecodable span already reaches it.
constexpr std::uint32_t kOddEnd = 0x1101;

TEST(InputRegions, SplitCodeRegion) {
  // A span that starts below the gap is dropped whole: 0x1000 to 0x1018 leaves the gap from 0x1010
  // as unbroken code. One that runs past the end is cut there instead.
  const std::vector<SplitCase> cases = {
      {"no spans, inside the text", 0x1000, 0x1080, {}, kOddEnd, {code(0x1000, 0x1080)}},
      {"no spans, odd text end", 0x1080, kOddEnd, {}, kOddEnd, {code(0x1080, 0x1100), uncovered(0x1100, kOddEnd)}},
      {"no spans, even text end", 0x1080, 0x1100, {}, 0x1100, {code(0x1080, 0x1100)}},
      {"one-byte gap at an odd text end", 0x1100, kOddEnd, {}, kOddEnd, {uncovered(0x1100, kOddEnd)}},
      {"span inside", 0x1000, 0x1080, {{0x1010, 0x1020}}, kOddEnd,
       {code(0x1000, 0x1010), undecodable(0x1010, 0x1020), code(0x1020, 0x1080)}},
      {"span past the gap end is cut", 0x1000, 0x1080, {{0x1070, 0x1200}}, kOddEnd,
       {code(0x1000, 0x1070), undecodable(0x1070, 0x1080)}},
      {"span at the gap start", 0x1000, 0x1080, {{0x1000, 0x1008}}, kOddEnd,
       {undecodable(0x1000, 0x1008), code(0x1008, 0x1080)}},
      {"adjacent spans", 0x1000, 0x1080, {{0x1010, 0x1018}, {0x1018, 0x1020}}, kOddEnd,
       {code(0x1000, 0x1010), undecodable(0x1010, 0x1018), undecodable(0x1018, 0x1020), code(0x1020, 0x1080)}},
      {"span starting below the gap is ignored", 0x1010, 0x1080, {{0x1000, 0x1018}}, kOddEnd,
       {code(0x1010, 0x1080)}},
      {"spans after the gap are ignored", 0x1000, 0x1010, {{0x1010, 0x1018}, {0x1100, 0x1101}}, kOddEnd,
       {code(0x1000, 0x1010)}},
      {"span reaching the odd end", 0x1080, kOddEnd, {{0x10F0, kOddEnd}}, kOddEnd,
       {code(0x1080, 0x10F0), undecodable(0x10F0, kOddEnd)}},
      {"empty gap", 0x1080, 0x1080, {{0x1080, 0x1090}}, kOddEnd, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<Region> out = {Region{"earlier", "named.zerofill", 0, 0x1000, RegionKind::Data}};
    split_code_region(out, c.a, c.b, c.spans, c.text_end, kTextStart);
    // Stops the test before front() and erase() would touch an empty vector.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().why, "earlier") << c.what << ": only appends";
    out.erase(out.begin());
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(InputRegions, KindTexts) {
  EXPECT_EQ(region_kind_text(RegionKind::Code), "code");
  EXPECT_EQ(region_kind_text(RegionKind::Data), "data");
  EXPECT_EQ(region_kind_text(RegionKind::String), "string");
  EXPECT_EQ(region_kind_text(RegionKind::Bss), "bss");
  EXPECT_EQ(region_kind_text(RegionKind::Unknown), "unknown");
}

}  // namespace
}  // namespace zuviz
