// The spans the second text scan steps over: one extent per blob start,
// merged where extents overlap or touch, and the data block ends kept for
// the blob starts that are named candidates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "pipeline/pipeline_state.hpp"
#include "pipeline/skip_intervals.hpp"
#include "pipeline/stage_runner.hpp"

namespace zuviz {
namespace {

using Spans = std::vector<AddressSpan>;
using Ends = std::map<std::uint32_t, std::uint32_t>;
namespace m = vq::m68k;

// Blob starts with their ends given per address: `blocks` answers for the
// candidates, `items` for the rest; an address asked about but not given
// fails the test.
struct Extents {
  AddressSet starts, candidates, headers;
  Ends blocks, items;
  std::vector<std::uint32_t> item_asks;

  SkipIntervals build() {
    return build_skip_intervals(SkipIntervalInputs{
        .blob_starts = &starts,
        .blob_candidates = &candidates,
        .program_headers = &headers,
        .block_end = [this](std::uint32_t a) { return answer(blocks, a); },
        .item_end =
            [this](std::uint32_t a) {
              item_asks.push_back(a);
              return answer(items, a);
            }});
  }
  static std::uint32_t answer(const Ends& ends, std::uint32_t a) {
    const auto it = ends.find(a);
    if (it == ends.end()) {
      ADD_FAILURE() << "asked about " << std::hex << a;
      return 0;
    }
    return it->second;
  }
  void item(std::uint32_t start, std::uint32_t end) {
    starts.insert(start);
    items[start] = end;
  }
  void block(std::uint32_t start, std::uint32_t end) {
    starts.insert(start);
    candidates.insert(start);
    blocks[start] = end;
  }
};

TEST(SkipIntervals, NoBlobStartsGiveNothing) {
  Extents x;
  x.candidates.insert(0x1000);
  const SkipIntervals built = x.build();
  EXPECT_TRUE(built.intervals.empty());
  EXPECT_TRUE(built.data_block_ends.empty());
}

TEST(SkipIntervals, EachKindOfStartGetsItsOwnExtent) {
  Extents x;
  x.block(0x1000, 0x1010);  // a candidate: its data block
  x.item(0x1100, 0x1101);   // a 1-byte item still covers a word
  x.block(0x1200, 0x1300);  // a program header that is also a candidate
  x.headers.insert(0x1200);
  x.headers.insert(0x5000);  // a header that is no blob start
  x.block(0x1400, 0x1400);   // a block ending at its start
  x.block(0x1500, 0x14F0);   // or below it
  x.item(0x1600, 0x1600);
  x.items[0x1700] = 0x1800;  // not a blob start, never asked
  x.block(0x1800, 0x1820);   // after a header that is a candidate too: its own block
  const SkipIntervals built = x.build();
  EXPECT_EQ(built.intervals, (Spans{{0x1000, 0x1010}, {0x1100, 0x1102}, {0x1200, 0x121C},
                                    {0x1800, 0x1820}}));
  EXPECT_EQ(built.data_block_ends, (DataBlockEnds{{0x1000, 0x1010},
                                                  {0x1200, 0x1300},
                                                  {0x1400, 0x1400},
                                                  {0x1500, 0x14F0},
                                                  {0x1800, 0x1820}}));
  // A candidate's extent is its block; only the others ask for an item.
  EXPECT_EQ(x.item_asks, (std::vector<std::uint32_t>{0x1100, 0x1600}));
}

TEST(SkipIntervals, ExtentsThatOverlapOrTouchMerge) {
  struct Case {
    const char* what;
    Ends items;
    Spans expected;
  } cases[] = {
      {"touching", {{0x1000, 0x1010}, {0x1010, 0x1020}}, {{0x1000, 0x1020}}},
      {"a word apart", {{0x1000, 0x1010}, {0x1012, 0x1020}}, {{0x1000, 0x1010}, {0x1012, 0x1020}}},
      {"overlapping", {{0x1000, 0x1010}, {0x1008, 0x1030}}, {{0x1000, 0x1030}}},
      {"contained", {{0x1000, 0x1040}, {0x1008, 0x1010}, {0x1030, 0x1044}}, {{0x1000, 0x1044}}},
      {"a chain", {{0x1000, 0x1001}, {0x1002, 0x1003}, {0x1004, 0x1008}}, {{0x1000, 0x1008}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Extents x;
    for (const auto& [start, end] : c.items) x.item(start, end);
    EXPECT_EQ(x.build().intervals, c.expected);
  }
}

TEST(SkipIntervals, NothingWrapsAtTheTopOfTheAddressSpace) {
  Extents x;
  x.headers.insert(0xFFFFFFE4);  // its 28 bytes would wrap
  x.block(0xFFFFFFE4, 0xFFFFFFF0);
  x.headers.insert(0xFFFFFFE0);
  x.block(0xFFFFFFE0, 0xFFFFFFE2);
  x.item(0xFFFFFFFE, 0xFFFFFFFF);  // a 1-byte item at the top
  const SkipIntervals built = x.build();
  EXPECT_EQ(built.intervals, (Spans{{0xFFFFFFE0, 0xFFFFFFFC}, {0xFFFFFFFE, 0xFFFFFFFF}}));
  EXPECT_EQ(built.data_block_ends,
            (DataBlockEnds{{0xFFFFFFE0, 0xFFFFFFE2}, {0xFFFFFFE4, 0xFFFFFFF0}}));
}

TEST(SkipIntervals, UserRegionsAsTheDataItemsReadThem) {
  const auto region = [](std::uint32_t start, std::uint32_t end, UserRegionKind kind) {
    UserRegion r;
    r.start = start;
    r.end = end;
    r.kind = kind;
    return r;
  };
  const std::vector<UserRegion> regions = {
      region(0x3000, 0x3100, UserRegionKind::Data), region(0x1000, 0x1100, UserRegionKind::Code),
      region(0x2000, 0x2040, UserRegionKind::Data), region(0x2000, 0x2080, UserRegionKind::Data),
  };
  EXPECT_EQ(user_data_regions(regions), (Ends{{0x2000, 0x2080}, {0x3000, 0x3100}}));
  EXPECT_EQ(user_region_starts(regions), (std::vector<std::uint32_t>{0x1000, 0x2000, 0x2000, 0x3000}));
}

// The stage over a run's state, with the real block and item ends.
TEST(SkipIntervalsStage, BlocksEndWhereConfirmedCodeStarts) {
  constexpr std::uint32_t kText = 0x10000;
  TosProgram program;
  PipelineState st;
  st.inputs.program = &program;
  st.setup.text_start = kText;
  st.setup.text_end = kText + 0x40;
  st.options.cpu = m::CpuModel::M68000;
  st.options.fpu = m::FpuKind::None;
  std::vector<std::uint8_t> image(0x40, 0x00);
  const auto put = [&](std::uint32_t offset, std::string_view bytes) {
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
  };
  // A string at +$00, a routine at +$10 (MOVEM.L D3/A2,-(SP), MOVEQ,
  // MOVEM.L (SP)+,D3/A2, RTS), a string at +$20 that no code follows.
  put(0x00, std::string_view("A message\0", 10));
  put(0x10, std::string_view("\x48\xE7\x10\x20\x70\x01\x4C\xDF\x04\x08\x4E\x75", 12));
  put(0x20, std::string_view("Tail text\0", 10));
  st.shared.cache.relocated_image = std::make_shared<const LoadedText>(image);
  st.shared.cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  st.blobs.blob_candidates = {kText, kText + 0x10};
  st.blobs.label_boundaries = {kText, kText + 0x20};
  st.blobs.blob_starts = {kText, kText + 0x20};
  run_pipeline_stage(PipelineStage::SkipIntervals, st, default_pipeline_services());
  EXPECT_EQ(st.skips.sorted_blob_candidates, (std::vector<std::uint32_t>{kText, kText + 0x10}));
  EXPECT_EQ(st.skips.data_block_ends, (DataBlockEnds{{kText, kText + 0x10}}));
  // The string at +$20 is no candidate: its item runs on to the TEXT end,
  // no code starting after it.
  EXPECT_EQ(st.skips.skip_intervals, (Spans{{kText, kText + 0x10}, {kText + 0x20, kText + 0x40}}));
}

}  // namespace
}  // namespace zuviz
