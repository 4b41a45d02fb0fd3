/*
 * Pins how a StringScan is built up and then read. One of two starters sets the base, file offset
 * and segment bounds; the scan_with_ builders each take a scan and return it with labels, ranges,
 * relocation targets or listed data filled in, so calls can be chained. The finished scan is read
 * through listed_as_data and through ScanBoundarySource, which hands out cut positions as offsets
 * from the base until it runs dry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/string_scan.hpp"

namespace zuviz {
namespace {

TEST(StringScanForRange, EverySegmentIsTheRange) {
  const struct {
    std::uint32_t start, length, end;
  } cases[] = {
      {0, 512, 512},
      {0x10000, 0x2400, 0x12400},
      {0x400, 0, 0x400},                      // empty: every segment empty at the start
      {0xFFFFFF00u, 0x200, 0xFFFFFFFFu},  // the end saturates at the top
  };
  for (const auto& c : cases) {
    // In the last case 0xFFFFFF00 + 0x200 would wrap to 0x100, an end below its start, so the end
    // has to stop at 0xFFFFFFFF instead.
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

TEST(StringScanForProgram, KeepsTheBoundsAsGiven) {
  // The bounds are start and end of text, data and bss in turn, as addresses and not sizes: text
  // takes 0x100 bytes, data and bss 0x80 each. The file offset of 28 stays separate and shifts
  // none of them.
  const StringScan scan = string_scan_for_program(0x10000, 28, {0x10000, 0x10100, 0x10100, 0x10180, 0x10180, 0x10200});
  EXPECT_EQ(scan.base, 0x10000u);
  EXPECT_EQ(scan.file_offset, 28u);
  EXPECT_EQ(scan.text_end, 0x10100u);
  EXPECT_EQ(scan.data_start, 0x10100u);
  EXPECT_EQ(scan.data_end, 0x10180u);
  EXPECT_EQ(scan.bss_end, 0x10200u);
  EXPECT_TRUE(scan.labels.empty() && scan.referenced.empty() && scan.ranges.empty());
}

TEST(ScanWithSymbolLabels, FirstUsableNamePerAddressWins) {
  const std::vector<ProgramSymbol> symbols = {
      {.name = ".text", .value = 0x100},     // reserved: the next name at 0x100 is the label
      {.name = "banner", .value = 0x100},
      {.name = "title", .value = 0x100},     // a second usable name loses
      {.name = "_L0200", .value = 0x200},    // the tool's own form
      {.name = "D0", .value = 0x300},        // a register name
      {.name = "prompt", .value = 0x400},
  };
  const StringScan scan = scan_with_symbol_labels(string_scan_for_range(0, 0x1000), symbols);
  // A rejected name does not claim its address, so "banner" can still take 0x100 after ".text". At
  // 0x200 and 0x300 nothing usable is left, and they get no entry at all.
  EXPECT_EQ(scan.labels, (std::unordered_map<std::uint32_t, std::string>{{0x100, "banner"}, {0x400, "prompt"}}));
}

// Object symbols of several sections: only named ones of the asked section.
struct ObjectSymbol {
  // The label builder is handed this local type, so it has to be generic and reach the symbols
  // through these member names.
  std::optional<std::string> name;
  std::string section_name;
  std::uint32_t value = 0;
};

TEST(ScanWithSectionLabels, NamedSymbolsOfTheSection) {
  const std::vector<ObjectSymbol> symbols = {
      {std::nullopt, ".data", 0x10}, {"", ".data", 0x10},      {"msg", ".text", 0x10},
      {"msg", ".data", 0x10},        {"other", ".data", 0x10}, {"tail", ".data", 0x20},
  };
  // Five symbols compete for 0x10: the unnamed one, the empty name and the .text one drop out,
  // then "msg" wins over "other" because it comes first.
  const StringScan scan =
      scan_with_section_labels(string_scan_for_range(0, 0x100), std::span<const ObjectSymbol>(symbols), ".data");
  EXPECT_EQ(scan.labels, (std::unordered_map<std::uint32_t, std::string>{{0x10, "msg"}, {0x20, "tail"}}));
}

TEST(ScanBuilders, RangesAreReplacedTargetsJoin) {
  StringScan scan = string_scan_for_range(0, 0x100);
  scan = scan_with_ranges(std::move(scan), {{"a", 0, 0x10}});
  scan = scan_with_ranges(std::move(scan), {{"b", 0x20, 0x30}, {"c", 0x30, 0x40}});
  EXPECT_EQ(scan.ranges, (std::vector<NamedRange>{{"b", 0x20, 0x30}, {"c", 0x30, 0x40}}));
  const std::vector<std::uint32_t> first = {0x10, 0x20}, second = {0x20, 0x30};
  // The inner call adds the first list and the outer one the second; 0x20 is in both and is kept
  // once. Ranges behave differently: above, "a" is gone after the second call.
  scan = scan_with_reloc_targets(scan_with_reloc_targets(std::move(scan), first), second);
  EXPECT_EQ(scan.referenced, (std::unordered_set<std::uint32_t>{0x10, 0x20, 0x30}));
}

// The boundary walk yields in source order, skips what lies at or before
// the base or past the bytes, and never yields offset 0.
// The listing's data and string rows, overlapping or not, answer for the
// addresses they hold, ends excluded; other kinds hold nothing.
TEST(ScanWithListedData, DataAndStringRowsOnly) {
  const std::vector<Region> rows = {
      Region{"reachability", std::nullopt, 0x100, 0x200, RegionKind::Code},
      Region{"named symbol", std::nullopt, 0x200, 0x210, RegionKind::Data},
      Region{"user", std::nullopt, 0x208, 0x220, RegionKind::String},
      Region{"undecodable", std::nullopt, 0x220, 0x222, RegionKind::Unknown},
      Region{"string heuristic", std::nullopt, 0x300, 0x300, RegionKind::String},
      Region{"segment header", std::nullopt, 0x400, 0x480, RegionKind::Bss},
      Region{"unreachable", std::nullopt, 0x40, 0x48, RegionKind::Data},
  };
  const StringScan scan = scan_with_listed_data(string_scan_for_range(0, 0x500), rows);
  // The result is sorted and merged: the row at 0x40 comes last in the input but first here, and
  // 0x200-0x210 joins the overlapping 0x208-0x220. The empty row at 0x300 leaves no entry.
  EXPECT_EQ(scan.listed_data, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x40, 0x48}, {0x200, 0x220}}));
  struct Case {
    std::uint32_t address;
    bool listed;
  };
  // Each range is probed on both sides of its edges. 0x210 is the excluded end of the data row,
  // yet it counts as listed because the string row also covers it.
  const Case cases[] = {{0x3F, false}, {0x40, true}, {0x47, true}, {0x48, false}, {0x1FF, false},
                        {0x200, true}, {0x210, true}, {0x21F, true}, {0x220, false}, {0x300, false},
                        {0x400, false}};
  for (const Case& c : cases) EXPECT_EQ(listed_as_data(scan, c.address), c.listed) << std::hex << c.address;
  EXPECT_FALSE(listed_as_data(string_scan_for_range(0, 0x500), 0x40));
  // Their bounds cut the scan's runs, after the segment bounds.
  ScanBoundarySource source(scan, 0x500);
  std::vector<std::uint64_t> bounds;
  while (const auto b = source.next_scan_boundary()) bounds.push_back(*b);
  // The segment bounds add nothing here: 0 is the base itself, and 0x500 equals the byte count,
  // which is already outside.
  EXPECT_EQ(bounds, (std::vector<std::uint64_t>{0x40, 0x48, 0x200, 0x220}));
}

TEST(ScanBoundarySource, OffsetsInsideTheBytes) {
  StringScan scan = string_scan_for_program(0x100, 0, {0x100, 0x180, 0x180, 0x1C0, 0x1C0, 0x200});
  scan.ranges = {{"r", 0x1A0, 0x300}, {"s", 0x40, 0x110}};
  ScanBoundarySource source(scan, 0x100);
  std::vector<std::uint64_t> got;
  while (const auto offset = source.next_scan_boundary()) got.push_back(*offset);
  // Offsets are addresses less the base 0x100. Text end and data start both give 0x80, so
  // duplicates are kept, and 0xA0 and 0x10 from the ranges follow 0xC0, so a reader must not
  // expect ascending order. The range end 0x300 lies past the bytes and the range start 0x40
  // before the base; both are skipped.
  EXPECT_EQ(got, (std::vector<std::uint64_t>{0x80, 0x80, 0xC0, 0xA0, 0x10}));
  // Asking again after the end must keep giving nothing.
  EXPECT_FALSE(source.next_scan_boundary());
}

}  // namespace
}  // namespace zuviz
