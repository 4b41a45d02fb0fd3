#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "alloc_failure.hpp"
#include "core/address_set.hpp"
#include "classify/boundary_scans.hpp"
#include "classify/data_items.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr auto kCpu = m::CpuModel::M68000;
constexpr auto kFpu = m::FpuKind::None;
constexpr std::uint32_t kItemsBase = 0x10000;

// MOVEM.L D3/A3,-(SP) / MOVEQ #1,D0 / MOVEM.L (SP)+,D3/A3 / RTS: a routine
// that confirms as code and holds no C string at its start.
constexpr std::initializer_list<std::uint16_t> kRoutine = {0x48E7, 0x1010, 0x7001, 0x4CDF, 0x0808,
                                                           0x4E75};

struct Image {
  std::vector<std::uint8_t> bytes;

  std::uint32_t at() const { return kItemsBase + static_cast<std::uint32_t>(bytes.size()); }
  std::uint32_t end() const { return at(); }
  Image& words(std::span<const std::uint16_t> ws) {
    for (const auto w : ws) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    return *this;
  }
  Image& words(std::initializer_list<std::uint16_t> ws) { return words(std::span(ws.begin(), ws.size())); }
  Image& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Image& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
};

// The sets a data-item context borrows, with the context pointing at them.
struct ItemSetup {
  explicit ItemSetup(const Image& image) {
    ctx.bytes = image.bytes;
    ctx.base = kItemsBase;
    ctx.end = image.end();
    ctx.view = DecodingView{image.bytes, kItemsBase, kCpu, kFpu, false, &insn_memo};
  }
  const DataItemContext& context() {
    ctx.sized_ends = &sized_ends;
    ctx.fixed_ends = &fixed_ends;
    ctx.data_starts = &data_starts;
    ctx.referenced_addrs = &referenced;
    data_start_list.assign(data_starts.begin(), data_starts.end());
    std::sort(data_start_list.begin(), data_start_list.end());
    ctx.data_start_list = data_start_list;
    std::sort(candidates.begin(), candidates.end());
    ctx.candidates = candidates;
    ctx.cut_points = cut_points;
    return ctx;
  }

  InsnStartMemo insn_memo;
  std::map<std::uint32_t, std::uint32_t> sized_ends;
  std::map<std::uint32_t, std::uint32_t> fixed_ends;
  AddressSet data_starts;
  std::vector<std::uint32_t> data_start_list;
  std::vector<std::uint32_t> candidates;
  AddressSet referenced;
  std::vector<std::uint32_t> cut_points;
  DataItemContext ctx;
};

TEST(DataItemEnd, KnownEndsAndCuts) {
  Image image;
  image.zeros(64);
  struct Case {
    const char* name;
    std::map<std::uint32_t, std::uint32_t> fixed;
    std::map<std::uint32_t, std::uint32_t> sized;
    std::vector<std::uint32_t> cuts;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"fixed end past the segment end, cut between", {{kItemsBase, kItemsBase + 100}}, {}, {kItemsBase + 8},
       kItemsBase + 64},
      {"fixed end inside, cut between", {{kItemsBase, kItemsBase + 20}}, {}, {kItemsBase + 8}, kItemsBase + 20},
      {"fixed end wins over a sized end", {{kItemsBase, kItemsBase + 20}}, {{kItemsBase, kItemsBase + 10}}, {},
       kItemsBase + 20},
      {"sized end beyond a cut", {}, {{kItemsBase, kItemsBase + 40}}, {kItemsBase + 16}, kItemsBase + 16},
      {"cuts are taken in stored order", {}, {{kItemsBase, kItemsBase + 40}}, {kItemsBase + 30, kItemsBase + 16},
       kItemsBase + 30},
      {"a cut at the start or at the end does not cut", {}, {{kItemsBase, kItemsBase + 40}},
       {kItemsBase, kItemsBase + 40, kItemsBase + 50}, kItemsBase + 40},
      {"no known end: zeros run to the segment end, cut", {}, {}, {kItemsBase + 12}, kItemsBase + 12},
  };
  for (const auto& c : cases) {
    ItemSetup s(image);
    s.fixed_ends = c.fixed;
    s.sized_ends = c.sized;
    s.cut_points = c.cuts;
    EXPECT_EQ(data_item_end(kItemsBase, s.context()), c.expected) << c.name;
  }
}

TEST(DataItemEnd, KnownDataStartEndsAfterItsStringAtCode) {
  // "Hello world" NUL, a routine, zero padding, then a second known item.
  Image image;
  image.text("Hello world").zeros(1);
  const std::uint32_t routine = image.at();
  image.words(kRoutine).zeros(10);
  const std::uint32_t next_item = image.at();
  image.zeros(16);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> candidates;
    bool next_item_known;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"code after the string", {kItemsBase + 4, routine}, false, routine},
      {"a candidate inside the string is passed over", {kItemsBase + 4, kItemsBase + 6}, false, image.end()},
      {"the next known item bounds the walk", {kItemsBase + 6}, true, next_item},
      {"a candidate at the bound is not tested", {next_item + 4}, true, next_item},
      {"zero padding is no code", {routine + 12}, false, image.end()},
  };
  for (const auto& c : cases) {
    ItemSetup s(image);
    s.data_starts = {kItemsBase};
    if (c.next_item_known) s.data_starts.insert(next_item);
    s.candidates = c.candidates;
    EXPECT_EQ(data_item_end(kItemsBase, s.context()), c.expected) << c.name;
  }
}

// A routine that code calls ends a known item even where the code-start test
// cannot confirm it. Cut from EmuTOS 1.92 (etos192uk.img, $FC14A8-$FC14E7):
// the message of balloc_stram, then the routine itself, which
// JSR ($FC14CE).L at $FC6642 calls.
TEST(DataItemEnd, KnownItemEndsAtACalledRoutine) {
  Image image;
  image.text("balloc_stram(%lu): not enough memory\n").zeros(1);
  const std::uint32_t routine = image.at();
  image.words({0x222F, 0x0004, 0x5681, 0x70FC, 0xC280, 0x2079, 0x0000, 0x0436, 0x2039, 0x0000,
               0x0432, 0x2248, 0x93C0});
  struct Case {
    const char* name;
    bool called;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"the called routine ends the message", true, routine},
      {"uncalled, the test of the code start decides", false, image.end()},
  };
  for (const Case& c : cases) {
    ItemSetup s(image);
    s.data_starts = {kItemsBase};
    s.candidates = {routine};
    if (c.called) s.referenced = {routine};
    EXPECT_EQ(data_item_end(kItemsBase, s.context()), c.expected) << c.name;
  }
}

TEST(DataItemEnd, GemAlertAtAKnownStartEndsAfterItsNul) {
  Image image;
  image.text("[1][Disk full|Retry?][OK]").zeros(1);
  const std::uint32_t after = image.at();
  image.words({0x1234, 0x5678}).zeros(20);
  ItemSetup s(image);
  s.data_starts = {kItemsBase};
  s.candidates = {kItemsBase + 4, kItemsBase + 8};
  EXPECT_EQ(data_item_end(kItemsBase, s.context()), after);
  s.cut_points = {kItemsBase + 10};
  EXPECT_EQ(data_item_end(kItemsBase, s.context()), kItemsBase + 10) << "the alert end is still cut";
  s.data_starts.clear();
  s.cut_points.clear();
  EXPECT_EQ(data_item_end(kItemsBase, s.context()), image.end())
      << "without a known start the alert is only skipped";
}

TEST(DataItemEnd, FloatLikeStartIgnoresSmallWordTables) {
  // At the candidate: a register save (a prologue) followed by words of
  // small numbers, so it confirms as code but reads as a table.
  const auto build = [](std::uint16_t first) {
    Image image;
    image.words({first, 0x0000, 0x0000, 0x0000});
    image.words({0x48E7, 0x1010, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008,
                 0x0009, 0x000A, 0x4E75});
    image.zeros(8);
    return image;
  };
  const std::uint32_t table = kItemsBase + 8;
  struct Case {
    const char* name;
    std::uint16_t first;
    bool known_start;
    bool referenced;
    std::uint32_t expected;  // 0: the segment end
  };
  const std::vector<Case> cases = {
      {"float start, table candidate", 0x3FF0, true, false, 0},
      {"float start, referenced table candidate", 0x3FF0, true, true, table},
      {"no float start", 0x0000, true, false, table},
      {"float start, not a known start", 0x3FF0, false, false, 0},
      {"float start, not known, referenced", 0x3FF0, false, true, table},
  };
  for (const auto& c : cases) {
    const Image image = build(c.first);
    ItemSetup s(image);
    if (c.known_start) s.data_starts = {kItemsBase};
    s.candidates = {table};
    if (c.referenced) s.referenced = {table};
    EXPECT_EQ(data_item_end(kItemsBase, s.context()), c.expected == 0 ? image.end() : c.expected)
        << c.name;
  }
}

TEST(DataItemEnd, UnknownStartEndsAtKnownOrReferencedAddresses) {
  Image image;
  image.zeros(8);
  const std::uint32_t mid = image.at();
  image.zeros(8);
  const std::uint32_t text = image.at();
  image.text("Some text here").zeros(2);
  const std::uint32_t routine = image.at();
  image.words(kRoutine).zeros(6);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> candidates;
    AddressSet referenced;
    AddressSet known;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"referenced zeros end the item", {mid}, {mid}, {}, mid},
      {"a known item start ends it", {mid}, {}, {mid}, mid},
      {"unreferenced zeros do not", {mid}, {}, {}, image.end()},
      {"a referenced string does not, code after it does", {text, routine}, {text}, {}, routine},
      {"an unreferenced candidate inside text is skipped", {text + 2, routine}, {}, {}, routine},
      {"a referenced address past the bytes", {image.end() + 4}, {image.end() + 4}, {},
       image.end() + 4},
  };
  for (const auto& c : cases) {
    ItemSetup s(image);
    s.candidates = c.candidates;
    s.referenced = c.referenced;
    s.data_starts = c.known;
    EXPECT_EQ(data_item_end(kItemsBase, s.context()), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Data runs

// A span test that reads code at the given starts, whatever the length, and
// counts its calls.
struct FakeCode {
  std::set<std::uint32_t> starts;
  mutable std::atomic<int> calls{0};
  SpanTest test() const {
    return [this](std::uint32_t start, std::uint32_t) {
      ++calls;
      return starts.contains(start);
    };
  }
};

struct RunSetup {
  explicit RunSetup(const Image& image) {
    ctx.bytes = image.bytes;
    ctx.base = kItemsBase;
    ctx.end = image.end();
    ctx.limit = image.end();
    ctx.cpu = kCpu;
    ctx.fpu = kFpu;
  }
  const DataRunContext& context() {
    ctx.boundaries = boundaries;
    ctx.marks = marks;
    ctx.skip_a = &skip_a;
    ctx.skip_b = &skip_b;
    ctx.skip_c = &skip_c;
    ctx.ref_from = &ref_from;
    ctx.memo = &memo;
    ctx.span_test = code.test();
    return ctx;
  }

  FakeCode code;
  std::vector<std::uint32_t> boundaries;
  std::vector<std::uint32_t> marks;
  AddressSet skip_a, skip_b, skip_c;
  std::unordered_map<std::uint32_t, std::uint32_t> ref_from;
  SpanMemo memo;
  DataRunContext ctx;
};

TEST(DataRunEnd, AtOrPastTheSegmentEnd) {
  Image image;
  image.zeros(32);
  struct Case {
    std::uint32_t address;
    std::uint32_t limit;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {image.end(), image.end() + 16, image.end() + 1},
      {image.end() + 8, image.end(), image.end()},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    RunSetup s(image);
    s.ctx.limit = c.limit;
    EXPECT_EQ(data_run_end(c.address, s.context()), c.expected) << std::hex << c.address;
  }
}

TEST(DataRunEnd, NearScanFindsCodeWithin64Bytes) {
  Image image;
  image.zeros(8).text("ABCDEFGHIJ").zeros(238);
  const std::uint32_t a = kItemsBase;
  struct Case {
    const char* name;
    std::set<std::uint32_t> code;
    std::uint32_t expected;  // 0: the segment end
  };
  const std::vector<Case> cases = {
      {"code two words on", {a + 4}, a + 4},
      {"the first of two", {a + 60, a + 6}, a + 6},
      {"text is skipped", {a + 8, a + 10, a + 40}, a + 40},
      {"64 bytes on is still near", {a + 64}, a + 64},
      {"66 bytes on is not", {a + 66}, 0},
      {"odd positions never", {a + 5}, 0},
  };
  for (const auto& c : cases) {
    RunSetup s(image);
    s.code.starts = c.code;
    EXPECT_EQ(data_run_end(a, s.context()), c.expected == 0 ? image.end() : c.expected) << c.name;
  }
}

TEST(DataRunEnd, BoundaryWalkAcceptsAndRejects) {
  Image image;
  image.zeros(0x200);
  const std::uint32_t a = kItemsBase + 0x10;
  const std::uint32_t r1 = kItemsBase + 0x100;
  const std::uint32_t r2 = kItemsBase + 0x140;
  const std::uint32_t end = image.end();
  struct Case {
    const char* name;
    std::vector<std::uint32_t> boundaries;
    std::set<std::uint32_t> code;
    AddressSet skip_a, skip_b;
    std::unordered_map<std::uint32_t, std::uint32_t> ref_from;
    std::vector<std::uint32_t> marks;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"a boundary with no mark after it", {r1, r2}, {}, {}, {}, {}, {}, r1},
      {"a mark after the first keeps the run open", {r1, r2}, {}, {}, {}, {}, {r1 + 8}, r2},
      {"marks before the run start do not count", {r1}, {}, {}, {}, {}, {a - 2}, r1},
      {"marks at the segment end do not count", {r1}, {}, {}, {}, {}, {end}, r1},
      {"a mark after every boundary", {r1, r2}, {}, {}, {}, {}, {r2 + 2}, end},
      {"skip_a never ends a run", {r1, r2}, {r1}, {r1}, {}, {}, {}, r2},
      {"skip_b only through code", {r1, r2}, {}, {}, {r1}, {}, {}, r2},
      {"skip_b with code", {r1, r2}, {r1}, {}, {r1}, {}, {}, r1},
      {"referred to from before the run", {r1, r2}, {}, {}, {r1}, {{r1, a - 4}}, {}, r1},
      {"referred to from inside the run", {r1, r2}, {}, {}, {r1, r2}, {{r1, a + 4}}, {}, end},
      {"an odd boundary is never the answer", {r1 + 1, r2}, {}, {}, {}, {{r1 + 1, a - 4}}, {}, r2},
      {"a boundary at the segment end", {r1, end, end + 8}, {}, {}, {r1}, {}, {}, end},
      {"all rejected", {r1, r2}, {}, {}, {r1, r2}, {}, {}, end},
  };
  for (const auto& c : cases) {
    RunSetup s(image);
    s.boundaries = c.boundaries;
    s.code.starts = c.code;
    s.skip_a = c.skip_a;
    s.skip_b = c.skip_b;
    s.ref_from = c.ref_from;
    s.marks = c.marks;
    EXPECT_EQ(data_run_end(a, s.context()), c.expected) << c.name;
  }
}

TEST(DataRunEnd, RejectedRunsEndAtTheRegionButNeverBeforeTheStart) {
  Image image;
  image.zeros(0x100);
  const std::uint32_t a = kItemsBase + 0x10;
  struct Case {
    std::uint32_t limit;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {kItemsBase + 0x80, kItemsBase + 0x80},
      {image.end() + 0x40, image.end()},
      {a, a + 1},
      {kItemsBase, a + 1},
  };
  for (const auto& c : cases) {
    RunSetup s(image);
    s.boundaries = {kItemsBase + 0x90};
    s.skip_b = {kItemsBase + 0x90};
    s.ctx.limit = c.limit;
    EXPECT_EQ(data_run_end(a, s.context()), c.expected) << std::hex << c.limit;
  }
}

TEST(DataRunEnd, TextAtABoundaryDoesNotEndTheRun) {
  Image image;
  image.zeros(0x80);
  const std::uint32_t text = image.at();
  image.text("Ok").zeros(2).zeros(0x40);
  RunSetup s(image);
  s.boundaries = {text, text + 0x20};
  s.code.starts = {text};
  EXPECT_EQ(data_run_end(kItemsBase, s.context()), text + 0x20);
}

// The last words of a table (EmuTOS $FC6A3C: $0B00 $0C10 $0D09 $FF00) before
// a handler that only a table of pointers names, a lone RTS. Read from $0D09
// on, MOVEP.W -$100(A1),D6 runs into the RTS and borrows it as its own end;
// once the handler is known to begin code, the span test from before it
// stops there and the table reaches the handler.
TEST(DataRunEnd, KnownCodeStartsStopTheSpansBeforeThem) {
  const std::uint32_t a = kItemsBase;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> words;
    std::string_view text;  // after the words
    std::vector<std::uint32_t> stops;
    std::uint32_t expected;  // 0: the image end
  };
  const std::vector<Case> cases = {
      {"no known start: the MOVEP borrows the return", {0x0B00, 0x0C10, 0x0D09, 0xFF00, 0x4E75}, "", {}, a + 4},
      {"the handler ends the table", {0x0B00, 0x0C10, 0x0D09, 0xFF00, 0x4E75}, "", {a + 8}, a + 8},
      {"a known start past the return changes nothing",
       {0x0B00, 0x0C10, 0x0D09, 0xFF00, 0x4E75, 0x0000},
       "",
       {a + 10},
       a + 4},
      {"a pointer to eight letters is text, though they read as RTS", {0x0B00, 0xFF00}, "Nu is text", {a + 4}, 0},
  };
  for (const auto& c : cases) {
    Image image;
    image.words(c.words).text(c.text).zeros(4);
    RunSetup s(image);
    const std::span<const std::uint8_t> bytes = image.bytes;
    // Code: the bytes of the span decode to a return.
    const SpanTest returns = [bytes](std::uint32_t start, std::uint32_t length) {
      return scan_code_run(bytes.subspan(start - kItemsBase, length), start, kCpu, kFpu).end ==
             CodeRunEnd::Return;
    };
    const DataRunContext& ctx = s.context();
    DataRunContext with_stops = ctx;
    with_stops.span_test = returns;
    with_stops.code_stops = c.stops;
    EXPECT_EQ(data_run_end(a, with_stops), c.expected == 0 ? image.end() : c.expected) << c.name;
  }
}

TEST(DataRunEnd, FloatLikeStartNeedsACleanRoutine) {
  // $3FF0 does not decode: a float constant. The boundary holds a clean
  // routine only in the second image.
  const auto build = [](bool routine) {
    Image image;
    image.words({0x3FF0}).zeros(0x7E);
    if (routine) image.words(kRoutine).words({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
    else image.words({0x7001, 0x7202, 0x6000, 0xFFFE}).zeros(0x18);
    return image;
  };
  const std::uint32_t r = kItemsBase + 0x80;
  struct Case {
    const char* name;
    bool routine;
    bool referenced;
    std::uint32_t expected;  // 0: the segment end
  };
  const std::vector<Case> cases = {
      {"clean routine that reads as code", true, false, r},
      {"code without a return", false, false, 0},
      {"code without a return, referenced from before", false, true, r},
  };
  for (const auto& c : cases) {
    const Image image = build(c.routine);
    RunSetup s(image);
    s.boundaries = {r};
    s.code.starts = {r};
    s.skip_b = {r};
    if (c.referenced) s.ref_from = {{r, kItemsBase - 8}};
    EXPECT_EQ(data_run_end(kItemsBase, s.context()), c.expected == 0 ? image.end() : c.expected)
        << c.name;
  }
}

// One thread's walks keep what they found at each position for the later
// starts of the same context; the region walks move the context's end
// between lists, and positions 512 bytes apart share a slot. Every run must
// end where a walk with a fresh memo and nothing kept ends it, though the
// span test here says code only for spans that reach one address, so the
// answer at a position changes with the end.
TEST(DataRunEnd, PositionsKeptAcrossStartsAndEndsAnswerAsAskingAfresh) {
  Image image;
  for (int block = 0; block < 3; ++block) {
    image.zeros(0x10).text("ABCDEFGHIJKL").zeros(0x1F4);
  }
  const std::uint32_t reach = kItemsBase + 0x5C0;
  std::set<std::uint32_t> code;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> boundaries;
  AddressSet only_by_code;
  for (std::uint32_t block = kItemsBase; block < kItemsBase + 0x600; block += 0x200) {
    // The first lies in the text, which the near scans step over.
    code.insert({block + 0x14, block + 0x24, block + 0x2C, block + 0x100});
    for (const std::uint32_t at : {0x00u, 0x02u, 0x0Eu, 0x11u, 0x20u, 0x2Au, 0x40u}) starts.push_back(block + at);
    boundaries.insert(boundaries.end(), {block + 0x100, block + 0x180});
    only_by_code.insert(block + 0x100);
  }
  const SpanTest test = [&](std::uint32_t start, std::uint32_t length) {
    return code.contains(start) && start + length == reach;
  };
  // Ascending, then back down: every slot is taken by another position and
  // handed back.
  std::vector<std::uint32_t> order = starts;
  order.insert(order.end(), starts.rbegin(), starts.rend());

  DataRunContext ctx;
  ctx.bytes = image.bytes;
  ctx.base = kItemsBase;
  ctx.boundaries = boundaries;
  ctx.skip_b = &only_by_code;
  ctx.span_test = test;
  ctx.cpu = kCpu;
  ctx.fpu = kFpu;
  SpanMemo shared(kSharedSpanMemoShards, kItemsBase, 0x600);
  ctx.memo = &shared;
  PrintableRunCursor runs;
  BoundaryWalkMemo walks;
  std::set<std::uint32_t> answers_by_end[2];
  for (const std::uint32_t end : {reach - 0x40, reach, image.end(), reach}) {
    ctx.end = end;
    ctx.limit = end;
    for (const std::uint32_t a : order) {
      DataRunContext fresh = ctx;
      SpanMemo own;
      fresh.memo = &own;
      const std::uint32_t expected = data_run_end(a, fresh);
      EXPECT_EQ(data_run_end(a, ctx, &runs, &walks), expected) << std::hex << a << " to " << end;
      answers_by_end[end == reach ? 1 : 0].insert(expected);
    }
  }
  EXPECT_NE(answers_by_end[0], answers_by_end[1]) << "the fixture's answers change with the end";
  EXPECT_TRUE(answers_by_end[1].contains(kItemsBase + 0x24)) << "a near position";
  EXPECT_FALSE(answers_by_end[1].contains(kItemsBase + 0x14)) << "a position in the text";
  EXPECT_TRUE(answers_by_end[1].contains(kItemsBase + 0x100)) << "a boundary through the span test";
}

// ---------------------------------------------------------------------------
// The memoised span test

TEST(MemoCodeSpanTest, TriesEachBoundaryOnceAndRemembersTheFind) {
  const std::uint32_t a = 0x1000;
  const std::vector<std::uint32_t> boundaries = {0x1010, 0x1020, 0x1030, 0x1040};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
  std::uint32_t code_length = 0x30;  // code when the span reaches 0x1030
  const SpanTest test = [&](std::uint32_t start, std::uint32_t length) {
    asked.emplace_back(start, length);
    return start == a && length == code_length;
  };
  SpanMemo memo;
  EXPECT_TRUE(memo_code_span_test(a, boundaries, 0x1100, test, memo));
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                       {a, 0x10}, {a, 0x20}, {a, 0x30}}))
      << "the near span is the span to the first boundary, asked once";
  const SpanMemoEntry entry = memo.entry(a).value();
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.found_at, 0x1030u);
  EXPECT_EQ(entry.tested_to, 0x1100u);

  asked.clear();
  EXPECT_TRUE(memo_code_span_test(a, boundaries, 0x1080, test, memo));
  EXPECT_TRUE(asked.empty()) << "the near span's answer is kept";
  EXPECT_EQ(memo.entry(a).value().tested_to, 0x1100u) << "tested_to never falls";

  code_length = 0;  // nothing reads as code any more; the find stands
  EXPECT_FALSE(memo_code_span_test(a, boundaries, 0x1020, test, memo))
      << "a find above the limit does not count";
  EXPECT_TRUE(asked.empty()) << "the whole span was asked as a boundary's";
  EXPECT_TRUE(memo_code_span_test(a, boundaries, 0x1040, test, memo));
  EXPECT_FALSE(memo_code_span_test(a, boundaries, 0x1018, test, memo));
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{a, 0x18}}))
      << "a span not asked before is asked";
}

TEST(MemoCodeSpanTest, UnfoundStartsAreNotRetriedBelowTheTestedLimit) {
  const std::vector<std::uint32_t> boundaries = {0x10, 0x20, 0x30};
  int calls = 0;
  const SpanTest never = [&](std::uint32_t, std::uint32_t) {
    ++calls;
    return false;
  };
  SpanMemo memo;
  EXPECT_FALSE(memo_code_span_test(0, boundaries, 0x30, never, memo));
  EXPECT_EQ(calls, 3) << "near span and every later boundary; the last one is the whole span";
  calls = 0;
  EXPECT_FALSE(memo_code_span_test(0, boundaries, 0x20, never, memo));
  EXPECT_EQ(calls, 0) << "the near span and the whole span were asked before";
  EXPECT_FALSE(memo_code_span_test(0, boundaries, 0x28, never, memo));
  EXPECT_EQ(calls, 1) << "only the new whole span";
  calls = 0;
  SpanMemo beyond;
  const std::vector<std::uint32_t> far_boundary = {0x40};
  EXPECT_FALSE(memo_code_span_test(0, far_boundary, 0x30, never, beyond));
  EXPECT_EQ(calls, 1) << "with no boundary before the limit the near span is the whole span";
  EXPECT_FALSE(memo_code_span_test(1, boundaries, 0x30, never, memo)) << "odd";
  EXPECT_FALSE(memo_code_span_test(0x30, boundaries, 0x30, never, memo)) << "at the limit";
  EXPECT_FALSE(memo.entry(1).has_value());
}

// A search stands in for the boundary-by-boundary tries: it is handed the
// boundaries after the start up to the limit, its find is kept like theirs,
// and the near span and the whole span are still asked of the span test.
TEST(MemoCodeSpanTest, SearchTakesTheLaterBoundariesUpToTheLimit) {
  const std::uint32_t a = 0x1000;
  const std::vector<std::uint32_t> boundaries = {0x0FF0, 0x1010, 0x1020, 0x1030, 0x1040, 0x1200};
  int tests = 0;
  const SpanTest never = [&](std::uint32_t, std::uint32_t) {
    ++tests;
    return false;
  };
  std::vector<std::vector<std::uint32_t>> handed;
  std::optional<std::uint32_t> answer = 0x1030u;
  const SpanSearch search = [&](std::uint32_t start, std::span<const std::uint32_t> ends) {
    EXPECT_EQ(start, a);
    handed.emplace_back(ends.begin(), ends.end());
    return answer;
  };
  SpanMemo memo;
  EXPECT_TRUE(memo_code_span_test(a, boundaries, 0x1040, never, memo, search));
  EXPECT_EQ(handed, (std::vector<std::vector<std::uint32_t>>{{0x1020, 0x1030, 0x1040}}))
      << "the first boundary is the near span's, already asked";
  EXPECT_EQ(tests, 1) << "the near span only";
  EXPECT_EQ(memo.entry(a).value().found_at, 0x1030u);
  EXPECT_TRUE(memo_code_span_test(a, boundaries, 0x1100, never, memo, search));
  EXPECT_EQ(handed.size(), 1u) << "the find is kept";

  SpanMemo unfound;
  answer.reset();
  tests = 0;
  EXPECT_FALSE(memo_code_span_test(a, boundaries, 0x1100, never, unfound, search));
  EXPECT_EQ(tests, 2) << "near span and whole span";
  EXPECT_FALSE(unfound.entry(a).value().found);
  EXPECT_EQ(unfound.entry(a).value().tested_to, 0x1100u);
}

// A start asked again for a larger limit has its search handed only the
// boundaries past the limit it was tested to (those up to it said no),
// whether that limit lay on a boundary or between two; what it answers is
// what a fresh memo answers.
TEST(MemoCodeSpanTest, ALargerLimitSearchesOnlyPastTheLimitTestedBefore) {
  const std::uint32_t a = 0x1000;
  std::vector<std::uint32_t> boundaries;
  for (std::uint32_t b = 0x1010; b <= 0x1100; b += 0x10) boundaries.push_back(b);
  const SpanTest never = [](std::uint32_t, std::uint32_t) { return false; };
  using Ends = std::vector<std::uint32_t>;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> limits;
    std::uint32_t code_at;  // the boundary the search reads as code
    std::vector<Ends> handed;
    std::vector<bool> answers;
  };
  const std::vector<Case> cases = {
      {"limits on boundaries",
       {0x1040, 0x1080, 0x10C0},
       0x1090,
       {{0x1020, 0x1030, 0x1040}, {0x1050, 0x1060, 0x1070, 0x1080}, {0x1090, 0x10A0, 0x10B0, 0x10C0}},
       {false, false, true}},
      {"a limit between boundaries",
       {0x1048, 0x1068},
       0x1050,
       {{0x1020, 0x1030, 0x1040}, {0x1050, 0x1060}},
       {false, true}},
      {"a smaller limit asks no search",
       {0x1080, 0x1040, 0x1090},
       0x1090,
       {{0x1020, 0x1030, 0x1040, 0x1050, 0x1060, 0x1070, 0x1080}, {0x1090}},
       {false, false, true}},
      {"no boundary past the limit tested",
       {0x1100, 0x1200},
       0x1300,
       {{0x1020, 0x1030, 0x1040, 0x1050, 0x1060, 0x1070, 0x1080, 0x1090, 0x10A0, 0x10B0, 0x10C0, 0x10D0,
         0x10E0, 0x10F0, 0x1100}},
       {false, false}},
  };
  for (const Case& c : cases) {
    std::vector<Ends> handed;
    const auto search_for = [&](std::vector<Ends>* log) {
      return SpanSearch([&c, log](std::uint32_t, std::span<const std::uint32_t> ends) -> std::optional<std::uint32_t> {
        if (log != nullptr) log->emplace_back(ends.begin(), ends.end());
        const auto it = std::ranges::find(ends, c.code_at);
        if (it == ends.end()) return std::nullopt;
        return *it;
      });
    };
    const SpanSearch logged = search_for(&handed);
    const SpanSearch quiet = search_for(nullptr);
    SpanMemo memo;
    std::vector<bool> answers;
    for (const std::uint32_t limit : c.limits) {
      const bool answer = memo_code_span_test(a, boundaries, limit, never, memo, logged);
      SpanMemo fresh;
      EXPECT_EQ(answer, memo_code_span_test(a, boundaries, limit, never, fresh, quiet))
          << c.name << ", limit " << std::hex << limit;
      answers.push_back(answer);
    }
    EXPECT_EQ(handed, c.handed) << c.name;
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

// The layouts a memo can keep its starts in: all hashed in one shard or
// spread over many, in the records of a window over every start asked, and
// in a window over some of them (the others hashed beside it).
struct MemoLayout {
  const char* name;
  std::size_t shards;
  std::uint32_t window_start;
  std::uint32_t window_size;
};

std::vector<MemoLayout> memo_layouts(std::uint32_t all_start, std::uint32_t all_size) {
  return {
      {"one shard", 1, 0, 0},
      {"shards", kSharedSpanMemoShards, 0, 0},
      {"window", kSharedSpanMemoShards, all_start, all_size},
      {"part window", kSharedSpanMemoShards, all_start + all_size / 4 + 2, all_size / 2},
  };
}

std::unique_ptr<SpanMemo> make_memo(const MemoLayout& layout) {
  return std::make_unique<SpanMemo>(layout.shards, layout.window_start, layout.window_size);
}

TEST(MemoCodeSpanTest, ThreadsWithDifferentLimitsShareOneEntry) {
  std::vector<std::uint32_t> boundaries;
  for (std::uint32_t b = 0x10; b <= 0x400; b += 0x10) boundaries.push_back(b);
  const SpanTest never = [](std::uint32_t, std::uint32_t) { return false; };
  const auto layouts = memo_layouts(0, 0x40);
  for (int round = 0; round < 20; ++round) {
    const MemoLayout& layout = layouts[static_cast<std::size_t>(round) % layouts.size()];
    SCOPED_TRACE(layout.name);
    const auto owned = make_memo(layout);
    SpanMemo& memo = *owned;
    {
      std::jthread low([&] {
        for (std::uint32_t start = 0; start < 0x40; start += 2) {
          memo_code_span_test(start, boundaries, 0x200, never, memo);
        }
      });
      std::jthread high([&] {
        for (std::uint32_t start = 0; start < 0x40; start += 2) {
          memo_code_span_test(start, boundaries, 0x400, never, memo);
        }
      });
    }
    const auto entries = memo.entries();
    ASSERT_EQ(entries.size(), 0x20u);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      const SpanMemoEntry& entry = entries[i];
      EXPECT_EQ(entry.start, 2 * i);
      EXPECT_EQ(entry.tested_to, 0x400u) << entry.start;
      EXPECT_FALSE(entry.found);
    }
  }
}

// The memo's answers and entries survive the growth of their tables and
// keep the starts at both ends of the address space apart: a second pass
// over the same asks asks the span test nothing and answers the same.
TEST(MemoCodeSpanTest, ASecondPassAsksNothingAndAnswersTheSame) {
  std::vector<std::uint32_t> boundaries;
  for (std::uint32_t b = 0x40; b <= 0x1000; b += 0x40) boundaries.push_back(b);
  boundaries.insert(boundaries.end(), {0xFFFFFFF8u, 0xFFFFFFFFu});
  std::set<std::pair<std::uint32_t, std::uint32_t>> asked;
  int repeats = 0;
  const SpanTest test = [&](std::uint32_t start, std::uint32_t length) {
    if (!asked.emplace(start, length).second) ++repeats;
    return (start / 2 + length) % 5 == 0;
  };
  struct Ask {
    std::uint32_t start;
    std::uint32_t limit;
  };
  std::vector<Ask> asks;
  for (std::uint32_t start = 0; start < 0x1000; start += 2) asks.push_back({start, 0x1000});
  for (std::uint32_t start = 0; start < 0x100; start += 2) asks.push_back({start, 0x800});
  for (std::uint32_t start = 0xFFFFFFF0u; start != 0; start += 2) asks.push_back({start, 0xFFFFFFFFu});
  // The last layout's window is cut at the top of the address space and
  // leaves the low starts hashed.
  auto layouts = memo_layouts(0, 0x1000);
  layouts.push_back({"window at the top", kSharedSpanMemoShards, 0xFFFFFFE0u, 0x40});
  for (const MemoLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const auto owned = make_memo(layout);
    SpanMemo& memo = *owned;
    const std::size_t shards = layout.shards;
    asked.clear();
    repeats = 0;
    std::vector<bool> first;
    for (const Ask& ask : asks) first.push_back(memo_code_span_test(ask.start, boundaries, ask.limit, test, memo));
    EXPECT_EQ(repeats, 0) << shards << " shards: a span was asked twice";
    EXPECT_GT(asked.size(), 5000u) << "enough answers to grow the tables many times";
    EXPECT_TRUE(asked.contains({0xFFFFFFFEu, 1})) << "the last start's whole span";
    const std::size_t asked_once = asked.size();
    const auto entries_once = memo.entries();
    for (std::size_t i = 0; i < asks.size(); ++i) {
      EXPECT_EQ(memo_code_span_test(asks[i].start, boundaries, asks[i].limit, test, memo), first[i])
          << std::hex << asks[i].start << " to " << asks[i].limit;
    }
    EXPECT_EQ(asked.size(), asked_once) << shards << " shards: an answer was lost";
    EXPECT_EQ(repeats, 0);
    if (layout.window_size != 0) {
      // Most starts ask five spans or more here: records overflow.
      EXPECT_GT(memo.hashed_answers(), 0u);
      EXPECT_LT(memo.hashed_answers(), asked_once) << "the window's answers are in its records";
    }

    // A start whose near span reads as code keeps no entry.
    const auto entries = memo.entries();
    const auto fields = [](const SpanMemoEntry& e) {
      return std::tuple(e.start, e.found, e.found_at, e.tested_to);
    };
    ASSERT_EQ(entries.size(), entries_once.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(fields(entries[i]), fields(entries_once[i]));
    }
    EXPECT_GT(entries.size(), 0x400u);
    EXPECT_TRUE(std::ranges::any_of(entries, &SpanMemoEntry::found));
    EXPECT_EQ(entries.front().start, 0u);
    EXPECT_EQ(entries.back().start, 0xFFFFFFFEu);
    EXPECT_EQ(entries.back().tested_to, 0xFFFFFFFFu);
    EXPECT_TRUE(std::ranges::is_sorted(entries, {}, &SpanMemoEntry::start));
    for (const SpanMemoEntry& entry : entries) {
      const auto again = memo.entry(entry.start);
      ASSERT_TRUE(again.has_value()) << entry.start;
      EXPECT_EQ(again->found, entry.found);
      EXPECT_EQ(again->found_at, entry.found_at);
      if (entry.found) {
        EXPECT_GT(entry.found_at, entry.start);
      }
    }
    EXPECT_FALSE(memo.entry(0xFFFFFFFFu).has_value());
    EXPECT_FALSE(memo.entry(1).has_value()) << "an odd start never reads as its even neighbour";
  }
}

// A start's answers and entry read back as kept wherever the memo keeps
// them: in the record of a start at either edge of a window (at the top of
// the address space too), past a record's four answers, for a span too
// long for a record, and in the hash beside the window.
TEST(SpanMemoRecords, AnswersAndEntriesReadBackAtTheEdges) {
  struct Case {
    const char* name;
    std::uint32_t window_start;
    std::uint32_t window_size;
    std::uint32_t start;
  };
  const std::vector<Case> cases = {
      {"first start of the window", 0x1000, 0x200, 0x1000},
      {"last start of the window", 0x1000, 0x200, 0x11FE},
      {"just below the window", 0x1000, 0x200, 0x0FFE},
      {"just past the window", 0x1000, 0x200, 0x1200},
      {"last start of a page", 0x1000, 0x200, 0x1000 + 2 * (SpanMemo::kPageStarts - 1)},
      {"first start of the next page", 0x1000, 0x200, 0x1000 + 2 * SpanMemo::kPageStarts},
      {"odd-sized window", 0x1001, 0x7, 0x1006},
      {"window cut at the top", 0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFFFF80u},
      {"one start at the top", 0xFFFFFFFEu, 2, 0xFFFFFFFEu},
      {"start 0", 0, 0x40, 0},
      {"no window", 0, 0, 0x1000},
  };
  // Five short spans fill a record and overflow it; the long ones do not fit
  // an answer word. Each answer differs from its neighbours'.
  const std::vector<std::uint32_t> lengths = {1, 2, 3, 0x40, 0x41, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  const auto answer_of = [](std::uint32_t length) { return length % 3 != 1; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanMemo memo(kSharedSpanMemoShards, c.window_start, c.window_size);
    // A span past the top of the address space is never asked: its limit
    // would have to lie beyond it.
    std::vector<std::uint32_t> spans;
    for (const std::uint32_t length : lengths) {
      if (length <= 0xFFFFFFFFu - c.start) spans.push_back(length);
    }
    for (const std::uint32_t length : spans) {
      EXPECT_FALSE(memo.answer(c.start, length).has_value()) << length;
      memo.keep_answer(c.start, length, answer_of(length));
      memo.keep_answer(c.start, length, !answer_of(length));  // the first answer stands
    }
    for (const std::uint32_t length : spans) {
      EXPECT_EQ(memo.answer(c.start, length), std::optional<bool>(answer_of(length))) << std::hex << length;
    }
    EXPECT_FALSE(memo.answer(c.start, 4).has_value());
    if (c.start <= 0xFFFFFFFCu) {
      EXPECT_FALSE(memo.answer(c.start + 2, 1).has_value()) << "the neighbour's record is its own";
    }
    if (c.start >= 2) {
      EXPECT_FALSE(memo.answer(c.start - 2, 1).has_value());
    }

    // Limits and finds above the start, as near the top as it allows.
    const std::uint32_t room = 0xFFFFFFFFu - c.start;
    const std::uint32_t far = c.start + std::min<std::uint32_t>(room, 0x10);
    const std::uint32_t near = c.start + std::min<std::uint32_t>(room, 0x8);
    const std::uint32_t hit = c.start + 1;
    EXPECT_FALSE(memo.entry(c.start).has_value());
    SpanMemoEntry entry = memo.widen_entry(c.start, far, std::nullopt);
    EXPECT_FALSE(entry.found);
    EXPECT_EQ(entry.tested_to, far);
    entry = memo.widen_entry(c.start, near, hit);
    EXPECT_EQ(entry.tested_to, far) << "tested_to never falls";
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.found_at, hit);
    entry = memo.widen_entry(c.start, 0xFFFFFFFFu, far);
    EXPECT_EQ(entry.found_at, hit) << "the first find stands";
    EXPECT_EQ(entry.tested_to, 0xFFFFFFFFu);
    const auto again = memo.entry(c.start);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(std::tuple(again->start, again->found, again->found_at, again->tested_to),
              std::tuple(c.start, true, hit, 0xFFFFFFFFu));
    EXPECT_FALSE(memo.entry(c.start + 1).has_value()) << "an odd start has no entry";
    const auto all = memo.entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().start, c.start);
  }
}

// A page that cannot be made leaves the memo as it was: the answer or entry
// of that call is not kept, every other one still is, and the next call
// makes the page.
TEST(SpanMemoRecords, AFailedPageLeavesTheMemoWhole) {
  SpanMemo memo(1, 0x1000, 0x1000);
  memo.keep_answer(0x1000, 0x10, true);
  const std::uint32_t fresh = 0x1000 + 2 * SpanMemo::kPageStarts;  // a page of its own
  {
    const fault_injection::AllocationFailure failure(1);
    EXPECT_THROW(memo.keep_answer(fresh, 0x10, true), std::bad_alloc);
    EXPECT_TRUE(failure.fired());
  }
  {
    const fault_injection::AllocationFailure failure(1);
    EXPECT_THROW(memo.widen_entry(fresh, fresh + 0x10, std::nullopt), std::bad_alloc);
    EXPECT_TRUE(failure.fired());
  }
  EXPECT_FALSE(memo.answer(fresh, 0x10).has_value());
  EXPECT_FALSE(memo.entry(fresh).has_value());
  EXPECT_TRUE(memo.entries().empty());
  EXPECT_EQ(memo.answer(0x1000, 0x10), std::optional<bool>(true));
  memo.keep_answer(fresh, 0x10, false);
  EXPECT_EQ(memo.answer(fresh, 0x10), std::optional<bool>(false));
  EXPECT_TRUE(memo.widen_entry(fresh, fresh + 0x10, fresh + 2).found);
}

// A record keeps a span by its length below `kShortSpans` and a longer one
// by the index of its end; an entry keeps a near limit by its distance and
// a far one by its index. Each side of each width reads back as kept, and
// only what fits neither goes to the hash.
TEST(SpanMemoRecords, SpansAndLimitsAtTheWidthLimits) {
  constexpr std::uint32_t kStart = 0x10000;
  constexpr std::uint32_t kShort = SpanMemo::kShortSpans;
  constexpr std::uint32_t kNear = SpanMemo::kNearEntries;
  struct Case {
    const char* name;
    std::uint32_t length;  // of the span, and the distance of the limit
    std::size_t limits;    // given an index
  };
  const std::vector<Case> cases = {
      {"shortest", 1, 0},
      {"longest short span", kShort - 1, 0},
      {"shortest span named by its end", kShort, 1},
      {"longest near limit", kNear - 1, 1},
      {"nearest far limit", kNear, 1},
      {"to the top of the address space", 0xFFFFFFFFu - kStart, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanMemo memo(kSharedSpanMemoShards, kStart, 0x100);
    memo.keep_answer(kStart, c.length, true);
    EXPECT_EQ(memo.answer(kStart, c.length), std::optional<bool>(true));
    if (c.length > 2) {
      EXPECT_FALSE(memo.answer(kStart + 2, c.length - 2).has_value()) << "the next start to the same end";
    }
    EXPECT_FALSE(memo.answer(kStart, c.length + 1).has_value()) << "a span ending one further";
    EXPECT_FALSE(memo.answer(kStart + 4, c.length).has_value()) << "the same length from another start";
    EXPECT_EQ(memo.widen_entry(kStart, kStart + c.length, std::nullopt).tested_to, kStart + c.length);
    EXPECT_EQ(memo.entry(kStart).value().tested_to, kStart + c.length);
    EXPECT_FALSE(memo.entry(kStart).value().found);
    EXPECT_EQ(memo.hashed_answers(), 0u) << "every answer is in a record";
    EXPECT_EQ(memo.limit_count(), c.limits);
    const auto all = memo.entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().tested_to, kStart + c.length);
  }
}

// Once the table of limits is full, a span or an entry that would need a
// new index is kept in the hash and reads back as before; the limits that
// have an index keep serving the records.
TEST(SpanMemoRecords, AFullTableOfLimitsSendsTheRestToTheHash) {
  constexpr std::uint32_t kStart = 0x1000;
  constexpr std::uint32_t kFar = SpanMemo::kNearEntries;
  SpanMemo memo(kSharedSpanMemoShards, kStart, 2 * SpanMemo::kLimitCapacity + 0x10);
  // One start per limit, each limit further than either width reaches.
  for (std::uint32_t i = 0; i < SpanMemo::kLimitCapacity; ++i) {
    memo.keep_answer(kStart + 2 * i, kFar + 2 * i + 1, i % 2 == 0);
  }
  ASSERT_EQ(memo.limit_count(), SpanMemo::kLimitCapacity);
  EXPECT_EQ(memo.hashed_answers(), 0u);
  const std::uint32_t last = kStart + 2 * SpanMemo::kLimitCapacity;
  memo.keep_answer(last, kFar + 0x1003, true);  // a new end
  EXPECT_EQ(memo.hashed_answers(), 1u);
  // The end of the last start's span, which has an index.
  const std::uint32_t indexed_end = kStart + kFar + 1 + 4 * (SpanMemo::kLimitCapacity - 1);
  memo.keep_answer(last, indexed_end - last, false);
  EXPECT_EQ(memo.hashed_answers(), 1u) << "a span to a limit with an index";
  EXPECT_EQ(memo.widen_entry(last, last + kFar + 0x1003, std::nullopt).tested_to, last + kFar + 0x1003);
  EXPECT_EQ(memo.widen_entry(last + 2, indexed_end, std::nullopt).tested_to, indexed_end);
  EXPECT_EQ(memo.limit_count(), SpanMemo::kLimitCapacity);
  for (std::uint32_t i = 0; i < SpanMemo::kLimitCapacity; ++i) {
    ASSERT_EQ(memo.answer(kStart + 2 * i, kFar + 2 * i + 1), std::optional<bool>(i % 2 == 0)) << i;
  }
  EXPECT_EQ(memo.answer(last, kFar + 0x1003), std::optional<bool>(true));
  EXPECT_EQ(memo.answer(last, indexed_end - last), std::optional<bool>(false));
  EXPECT_EQ(memo.entry(last).value().tested_to, last + kFar + 0x1003);
  EXPECT_EQ(memo.entry(last + 2).value().tested_to, indexed_end);
  const auto all = memo.entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.front().start, last);
  EXPECT_EQ(all.back().start, last + 2);
}

// An entry that gets a find moves from its record to the shard and keeps
// the larger limit of the two; a failed allocation on the way (the shard's
// slot, the table of limits or its index) leaves the memo as it was, and
// the same call then succeeds.
TEST(SpanMemoRecords, AFailedMoveOrLimitLeavesTheRecordWhole) {
  constexpr std::uint32_t kStart = 0x1000;
  constexpr std::uint32_t kFar = kStart + SpanMemo::kNearEntries + 0x100;
  struct Case {
    const char* name;
    std::uint32_t kept_limit;  // the entry before the failing call
    std::uint32_t limit;       // of the failing call
    std::optional<std::uint32_t> hit;
    std::uint32_t long_span;   // kept by the failing call too, 0 for none
  };
  const std::vector<Case> cases = {
      {"move of a near entry", kStart + 0x40, kStart + 0x20, kStart + 0x10, 0},
      {"move of a far entry", kFar, kStart + 0x20, kStart + 0x10, 0},
      {"first far limit", kStart + 0x40, kFar, std::nullopt, 0},
      {"first long span", kStart + 0x40, kStart + 0x20, std::nullopt, SpanMemo::kShortSpans + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (std::uint64_t nth = 1;; ++nth) {
      SpanMemo memo(4, kStart, 0x100);
      memo.widen_entry(kStart, c.kept_limit, std::nullopt);
      memo.keep_answer(kStart, 0x10, true);
      const std::size_t limits = memo.limit_count();
      bool threw = false;
      {
        const fault_injection::AllocationFailure failure(nth);
        try {
          if (c.long_span != 0) memo.keep_answer(kStart, c.long_span, false);
          memo.widen_entry(kStart, c.limit, c.hit);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        if (!failure.fired()) break;
      }
      ASSERT_TRUE(threw) << nth;
      ++failures;
      const SpanMemoEntry kept = memo.entry(kStart).value();
      if (kept.tested_to == c.kept_limit) {
        EXPECT_FALSE(kept.found) << nth;
      } else {
        // The answer went in before the entry's allocation failed.
        EXPECT_NE(c.long_span, 0u) << nth;
      }
      EXPECT_EQ(memo.answer(kStart, 0x10), std::optional<bool>(true)) << nth;
      EXPECT_GE(memo.limit_count(), limits);
      memo.widen_entry(kStart, c.limit, c.hit);
      if (c.long_span != 0) memo.keep_answer(kStart, c.long_span, false);
      const SpanMemoEntry after = memo.entry(kStart).value();
      EXPECT_EQ(after.tested_to, std::max(c.kept_limit, c.limit)) << nth;
      EXPECT_EQ(after.found, c.hit.has_value()) << nth;
      if (c.hit) {
        EXPECT_EQ(after.found_at, *c.hit);
      }
      if (c.long_span != 0) {
        EXPECT_EQ(memo.answer(kStart, c.long_span), std::optional<bool>(false)) << nth;
      }
    }
    EXPECT_GT(failures, 0) << "some allocation was made and failed";
  }
}

// Threads that keep the long spans of many starts to a few shared limits,
// and widen their entries to those limits while others give them finds,
// give each limit one index and lose no answer, limit or find.
TEST(SpanMemoRecords, ThreadsSharingLimitsLoseNothing) {
  constexpr std::uint32_t kStart = 0x4000;
  constexpr std::uint32_t kStarts = 256;
  const std::vector<std::uint32_t> limits = {0x80000, 0x90000, 0xA0000, 0xB0000};
  const auto answer_of = [](std::uint32_t start, std::uint32_t limit) {
    return (start / 2 + limit / 0x10000) % 3 == 0;
  };
  for (int round = 0; round < 10; ++round) {
    SpanMemo memo(kSharedSpanMemoShards, kStart, 2 * kStarts);
    {
      std::vector<std::jthread> threads;
      for (std::uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          for (std::uint32_t i = 0; i < kStarts; ++i) {
            const std::uint32_t start = kStart + 2 * ((i + 37 * t) % kStarts);
            for (std::uint32_t k = 0; k < limits.size(); ++k) {
              const std::uint32_t limit = limits[(k + t) % limits.size()];
              if (!memo.answer(start, limit - start)) {
                memo.keep_answer(start, limit - start, answer_of(start, limit));
              }
              const bool finds = t % 4 == 0 && start % 8 == 0;
              memo.widen_entry(start, limit, finds ? std::optional<std::uint32_t>(start + 2) : std::nullopt);
            }
          }
        });
      }
    }
    EXPECT_EQ(memo.limit_count(), limits.size());
    EXPECT_EQ(memo.hashed_answers(), 0u);
    const auto all = memo.entries();
    ASSERT_EQ(all.size(), kStarts);
    for (const SpanMemoEntry& entry : all) {
      EXPECT_EQ(entry.tested_to, limits.back()) << entry.start;
      EXPECT_EQ(entry.found, entry.start % 8 == 0) << entry.start;
      if (entry.found) {
        EXPECT_EQ(entry.found_at, entry.start + 2);
      }
      for (const std::uint32_t limit : limits) {
        ASSERT_EQ(memo.answer(entry.start, limit - entry.start),
                  std::optional<bool>(answer_of(entry.start, limit)));
      }
    }
  }
}

// Threads that keep answers of one start side by side, more than a record
// holds, lose none of them; those that widen its entry keep the largest
// limit and one find.
TEST(SpanMemoRecords, ThreadsKeepingOneStartLoseNothing) {
  constexpr std::uint32_t kStart = 0x2000;
  constexpr std::uint32_t kLengths = 24;
  for (int round = 0; round < 20; ++round) {
    SpanMemo memo(kSharedSpanMemoShards, kStart, 0x100);
    {
      std::vector<std::jthread> threads;
      for (std::uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&memo, t] {
          for (std::uint32_t i = 0; i < kLengths; ++i) {
            const std::uint32_t length = (i + t * 3) % kLengths + 1;
            if (!memo.answer(kStart, length)) memo.keep_answer(kStart, length, length % 2 == 0);
            memo.widen_entry(kStart, kStart + 0x10 + 2 * (t * kLengths + i), kStart + 4 + 2 * t);
          }
        });
      }
    }
    for (std::uint32_t length = 1; length <= kLengths; ++length) {
      EXPECT_EQ(memo.answer(kStart, length), std::optional<bool>(length % 2 == 0)) << length;
    }
    const SpanMemoEntry entry = memo.entry(kStart).value();
    EXPECT_EQ(entry.tested_to, kStart + 0x10 + 2 * (8 * kLengths - 1));
    EXPECT_TRUE(entry.found);
    EXPECT_EQ((entry.found_at - kStart - 4) % 2, 0u);
    EXPECT_LT(entry.found_at, kStart + 4 + 2 * 8);
  }
}

// The span memo's answer slots fold the answer into the start's low bit:
// keys at the edges of the fold must read back as they went in, apart
// from one another and from the free marker.
TEST(SpanMemoSlots, AnswerFoldAtTheEdges) {
  using Answers = SpanMemo::AnswerSlots;
  struct Case {
    std::uint32_t start;
    std::uint32_t length;
    bool answer;
  };
  const std::vector<Case> cases = {
      {0, 0, false},          {0, 0, true},           {0, 1, false},
      {0, 1, true},           {0, 0xFFFFFFFFu, true}, {2, 0, true},
      {0xFFFFFFFEu, 0, true}, {0xFFFFFFFEu, 1, false}, {0xFFFFFFFEu, 1, true},
      {0xFFFFFFFCu, 3, true}, {0x7FFFFFFEu, 0x80000001u, true},
      {0xFFFFFFFEu, 0xFFFFFFFFu, false},
  };
  const auto slot_of = [](const Case& c) {
    return Answers::key(c.start, c.length) | (c.answer ? Answers::kAnswerBit : 0);
  };
  for (const auto& c : cases) {
    const Answers::Slot slot = slot_of(c);
    EXPECT_FALSE(Answers::is_empty(slot)) << c.start << "+" << c.length;
    EXPECT_EQ(Answers::key_of(slot), Answers::key(c.start, c.length));
    EXPECT_EQ(Answers::answer_of(slot), c.answer);
  }
  EXPECT_TRUE(Answers::is_empty(Answers::key(0xFFFFFFFEu, 0xFFFFFFFFu) | Answers::kAnswerBit))
      << "the one slot that cannot be kept: a span past the address space";

  // One table of the same span asked with each answer keeps the first.
  FlatHashTable<Answers> table;
  for (const auto& c : cases) table.insert(slot_of(c));
  EXPECT_EQ(table.size(), 9u) << "each (start, length) once";
  for (const auto& c : cases) {
    const Answers::Slot* found = table.find(Answers::key(c.start, c.length));
    ASSERT_NE(found, nullptr) << c.start << "+" << c.length;
  }
  EXPECT_FALSE(Answers::answer_of(*table.find(Answers::key(0, 0))));
  EXPECT_TRUE(Answers::answer_of(*table.find(Answers::key(2, 0))));
  EXPECT_FALSE(Answers::answer_of(*table.find(Answers::key(0xFFFFFFFEu, 1))));
  EXPECT_EQ(table.find(Answers::key(2, 1)), nullptr);
  EXPECT_EQ(table.find(Answers::key(0xFFFFFFFCu, 2)), nullptr);
}

// The memo's entries keep `found` in the start's low bit and read as free
// only with `tested_to` 0.
TEST(SpanMemoSlots, EntryFoldAtTheEdges) {
  using Entries = SpanMemo::EntrySlots;
  FlatHashTable<Entries> table;
  const std::vector<std::uint32_t> starts = {0, 2, 0xFFFFFFFCu, 0xFFFFFFFEu};
  for (const std::uint32_t s : starts) {
    EXPECT_TRUE(table.insert({s, 0, 1}).second) << s;
  }
  table.find(0xFFFFFFFEu)->start_found |= Entries::kFoundBit;
  table.find(0)->start_found |= Entries::kFoundBit;
  ASSERT_NE(table.find(0xFFFFFFFEu), nullptr) << "a found entry is still found by its start";
  EXPECT_TRUE(Entries::found(*table.find(0xFFFFFFFEu)));
  EXPECT_EQ(Entries::key_of(*table.find(0xFFFFFFFEu)), 0xFFFFFFFEu);
  EXPECT_FALSE(Entries::found(*table.find(2))) << "the neighbour's flag did not spill";
  EXPECT_FALSE(Entries::found(*table.find(0xFFFFFFFCu)));
  EXPECT_FALSE(table.insert({0, 0, 1}).second) << "start 0, found, is still start 0";
  EXPECT_EQ(table.size(), starts.size());
  EXPECT_EQ(table.find(1), nullptr) << "an odd start matches no entry";
}

}  // namespace
}  // namespace zuviz
