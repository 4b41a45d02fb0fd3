#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "classify/plausibility.hpp"
#include "classify/data_run_pass.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr auto kCpu = m::CpuModel::M68000;
constexpr auto kFpu = m::FpuKind::None;
constexpr std::uint32_t kRunsBase = 0x10000;

using Ends = std::map<std::uint32_t, std::uint32_t>;

TEST(DataRunChunks, EightChunksFrom64On) {
  struct Case {
    std::size_t count;
    std::size_t chunk;
  };
  const std::vector<Case> cases = {{0, 0}, {1, 0}, {63, 0}, {64, 8}, {65, 9}, {1000, 125}, {1001, 126}};
  for (const auto& c : cases) EXPECT_EQ(data_run_chunk_size(c.count), c.chunk) << c.count;
}

TEST(DataRunChunks, PlanCoversTheListInAtMostEightChunks) {
  using Plan = std::vector<std::size_t>;
  struct Case {
    std::size_t count;
    Plan plan;  // empty: the calling thread alone
  };
  const std::vector<Case> cases = {
      {0, {}},
      {63, {}},
      {64, Plan(8, 8)},
      {65, {9, 9, 9, 9, 9, 9, 9, 2}},
      {71, {9, 9, 9, 9, 9, 9, 9, 8}},
      {72, Plan(8, 9)},
      {73, {10, 10, 10, 10, 10, 10, 10, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(data_run_chunk_plan(c.count), c.plan) << c.count;
}

// Run starts 0x100 apart over zero bytes with no boundaries: every start is
// handed to the span test at the positions just after it, so the test sees
// which thread worked on which start. The first call of every thread waits
// until `threads` of them are running, so that the thread ids are distinct.
struct ThreadLog {
  static constexpr std::uint32_t kStride = 0x100;

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::thread::id, std::set<std::uint32_t>> runs;  // thread -> run indices
  std::size_t threads = 0;

  SpanTest test() {
    return [this](std::uint32_t start, std::uint32_t) {
      std::unique_lock lock(mutex);
      const bool first = runs.try_emplace(std::this_thread::get_id()).second;
      runs[std::this_thread::get_id()].insert((start - kRunsBase) / kStride);
      if (first && threads > 1) {
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::seconds(20), [&] { return runs.size() >= threads; });
      }
      return false;
    };
  }
};

TEST(DataRunPass, ChunksGoToOneWorkerEach) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> chunks;  // empty: the calling thread alone
  };
  const std::vector<Case> cases = {
      {63, {}},
      {64, {8, 8, 8, 8, 8, 8, 8, 8}},
      {65, {9, 9, 9, 9, 9, 9, 9, 2}},
      {1000, {125, 125, 125, 125, 125, 125, 125, 125}},
      {1001, {126, 126, 126, 126, 126, 126, 126, 119}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.count * ThreadLog::kStride, 0);
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < c.count; ++i) {
      starts.push_back(kRunsBase + static_cast<std::uint32_t>(i) * ThreadLog::kStride);
    }
    ThreadLog log;
    log.threads = c.chunks.size();
    SpanMemo memo;
    DataRunContext ctx;
    ctx.bytes = bytes;
    ctx.base = kRunsBase;
    ctx.end = kRunsBase + static_cast<std::uint32_t>(bytes.size());
    ctx.limit = ctx.end;
    ctx.cpu = kCpu;
    ctx.fpu = kFpu;
    ctx.memo = &memo;
    ctx.span_test = log.test();
    Ends ends;
    ASSERT_TRUE(collect_data_run_ends(starts, ctx, ends).has_value());
    EXPECT_EQ(ends.size(), c.count);

    if (c.chunks.empty()) {
      ASSERT_EQ(log.runs.size(), 1u) << c.count;
      EXPECT_EQ(log.runs.begin()->first, std::this_thread::get_id());
      continue;
    }
    ASSERT_EQ(log.runs.size(), c.chunks.size()) << c.count;
    std::vector<std::set<std::uint32_t>> chunks;
    for (const auto& [id, indices] : log.runs) {
      EXPECT_NE(id, std::this_thread::get_id());
      chunks.push_back(indices);
    }
    std::sort(chunks.begin(), chunks.end());
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      // Each worker handled one consecutive slice of the list.
      ASSERT_EQ(chunks[k].size(), c.chunks[k]) << c.count << " chunk " << k;
      EXPECT_EQ(*chunks[k].begin(), next);
      EXPECT_EQ(*chunks[k].rbegin(), next + c.chunks[k] - 1);
      next += static_cast<std::uint32_t>(c.chunks[k]);
    }
  }
}

// A segment of small routines, zero padding, strings and tables, judged by
// the real span test over a shared instruction-start memo: what the workers
// share in a pipeline run.
struct Segment {
  Segment() {
    const auto word = [this](std::uint16_t w) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    };
    for (int i = 0; i < 48; ++i) {
      const auto at = [this] { return kRunsBase + static_cast<std::uint32_t>(bytes.size()); };
      boundaries.push_back(at());
      // MOVEM.L D3/A3,-(SP) / MOVEQ #i,D0 / MOVEM.L (SP)+,D3/A3 / RTS
      for (const int w : {0x48E7, 0x1010, 0x7000 | i, 0x4CDF, 0x0808, 0x4E75}) {
        word(static_cast<std::uint16_t>(w));
      }
      starts.push_back(at());
      switch (i % 4) {
        case 0:
          for (int k = 0; k < 6; ++k) word(0);
          break;
        case 1: {
          const std::string text = "Message " + std::to_string(i);
          bytes.insert(bytes.end(), text.begin(), text.end());
          bytes.push_back(0);
          if (bytes.size() % 2 != 0) bytes.push_back(0);
          break;
        }
        case 2:
          for (int k = 0; k < 12; ++k) word(static_cast<std::uint16_t>(k * 3));
          break;
        default:
          word(0x3FF0);
          for (int k = 0; k < 5; ++k) word(static_cast<std::uint16_t>(0x1234 + k));
          break;
      }
      starts.push_back(at() - 2);
      if (i % 5 == 0) marks.push_back(at() - 4);
    }
    // Some starts twice, some odd, some at or past the end.
    const std::size_t unique = starts.size();
    for (std::size_t k = 0; k < unique; k += 7) starts.push_back(starts[k]);
    starts.push_back(kRunsBase + 3);
    starts.push_back(end());
    starts.push_back(end() + 0x40);
    for (std::size_t k = 0; k < boundaries.size(); k += 3) {
      ref_from.emplace(boundaries[k], kRunsBase);
    }
    for (std::size_t k = 1; k < boundaries.size(); k += 9) skip_a.insert(boundaries[k]);
    for (std::size_t k = 2; k < boundaries.size(); k += 11) skip_b.insert(boundaries[k]);
  }

  std::uint32_t end() const { return kRunsBase + static_cast<std::uint32_t>(bytes.size()); }

  // A context whose span test reads the segment through `insn_memo`; while
  // `poisoned` is set, its `poison_call`th call throws.
  DataRunContext context(SpanMemo& memo, InsnStartMemo& insn_memo) {
    DataRunContext ctx;
    ctx.bytes = bytes;
    ctx.base = kRunsBase;
    ctx.end = end();
    ctx.limit = end() - 8;
    ctx.cpu = kCpu;
    ctx.fpu = kFpu;
    ctx.boundaries = boundaries;
    ctx.marks = marks;
    ctx.skip_a = &skip_a;
    ctx.skip_b = &skip_b;
    ctx.skip_c = &skip_c;
    ctx.ref_from = &ref_from;
    ctx.memo = &memo;
    const DecodingView view{bytes, kRunsBase, kCpu, kFpu, false, &insn_memo};
    ctx.span_test = [this, view](std::uint32_t start, std::uint32_t length) {
      if (poisoned.load() && ++calls == poison_call) throw std::runtime_error("span test failed");
      const std::uint64_t offset = start - kRunsBase;
      if (start < kRunsBase || offset + length > bytes.size()) return false;
      return span_reads_as_code(view, std::span(bytes).subspan(offset, length), start);
    };
    return ctx;
  }

  // What one thread gives, with a fresh memo, under the keep-the-larger rule.
  Ends single_threaded(const Ends& before) {
    SpanMemo memo;
    InsnStartMemo insn_memo;
    const DataRunContext ctx = context(memo, insn_memo);
    Ends ends = before;
    for (const std::uint32_t a : starts) {
      if (a >= ctx.end) continue;
      const std::uint32_t e = data_run_end(a, ctx);
      auto [it, inserted] = ends.try_emplace(a, e);
      if (!inserted) it->second = std::max(it->second, e);
    }
    return ends;
  }

  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> boundaries;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> marks;
  AddressSet skip_a, skip_b, skip_c;
  std::unordered_map<std::uint32_t, std::uint32_t> ref_from;
  std::atomic<bool> poisoned{false};
  std::atomic<int> calls{0};
  int poison_call = 0;
};

TEST(DataRunPass, WorkersGiveTheSingleThreadedMap) {
  Segment seg;
  ASSERT_GE(seg.starts.size(), 64u);
  // An earlier call of the same run left a larger end at one start and a
  // smaller one at another.
  const Ends before = {{seg.starts[0], seg.end()}, {seg.starts[1], seg.starts[1] + 1}};
  const Ends expected = seg.single_threaded(before);
  EXPECT_EQ(expected.at(seg.starts[0]), seg.end());
  EXPECT_GT(expected.at(seg.starts[1]), seg.starts[1] + 1);
  EXPECT_FALSE(expected.contains(seg.end()));
  std::set<std::uint32_t> distinct;
  for (const auto& [a, e] : expected) {
    EXPECT_GT(e, a);
    distinct.insert(e);
  }
  EXPECT_GT(distinct.size(), 8u) << "the fixture gives the runs different ends";

  for (int round = 0; round < 10; ++round) {
    // Every other round the workers keep the memo's starts in records over
    // the segment, read and written without a lock.
    const bool window = round % 2 != 0;
    SpanMemo memo(kSharedSpanMemoShards, window ? kRunsBase : 0, window ? seg.end() - kRunsBase : 0);
    InsnStartMemo insn_memo;
    const DataRunContext ctx = seg.context(memo, insn_memo);
    Ends ends = before;
    ASSERT_TRUE(collect_data_run_ends(seg.starts, ctx, ends).has_value());
    ASSERT_EQ(ends, expected) << "round " << round;
    // A second call over the same map and memo changes nothing.
    ASSERT_TRUE(collect_data_run_ends(seg.starts, ctx, ends).has_value());
    ASSERT_EQ(ends, expected) << "round " << round << ", again";
  }
}

// A pass keeps one set of cursors over many lists of the same bytes, some
// short enough for the calling thread, some for the workers, in any order:
// the map is the one each list gives with cursors of its own.
TEST(DataRunPass, CursorsKeptAcrossListsGiveTheSameMap) {
  Segment seg;
  const Ends expected = seg.single_threaded({});
  const std::span<const std::uint32_t> all(seg.starts);
  for (int round = 0; round < 4; ++round) {
    SpanMemo memo(kSharedSpanMemoShards);
    InsnStartMemo insn_memo;
    const DataRunContext ctx = seg.context(memo, insn_memo);
    DataRunCursors cursors;
    Ends ends;
    const std::span<const std::uint32_t> high = all.last(20);
    const std::span<const std::uint32_t> low = all.first(30);
    // High before low: the cursors must step back into runs read already.
    for (const auto list : round % 2 == 0 ? std::array{high, all, low} : std::array{low, high, all}) {
      ASSERT_TRUE(collect_data_run_ends(list, ctx, ends, &cursors).has_value());
    }
    EXPECT_EQ(ends, expected) << "round " << round;
  }
}

// What the boundary walks keep for later starts answers as walking every
// boundary for each start: over the starts in ascending order, and in an
// order that steps back below what the memo covers.
TEST(DataRunPass, BoundaryMemoAnswersAsTheWalkWithout) {
  Segment seg;
  std::vector<std::uint32_t> ascending = seg.starts;
  std::ranges::sort(ascending);
  std::vector<std::uint32_t> leaping = ascending;
  std::ranges::rotate(leaping, leaping.begin() + static_cast<std::ptrdiff_t>(leaping.size() / 3));
  // A second context where every boundary needs the span test or a
  // referrer, and the referrers lie among the starts: a boundary then ends
  // the runs of the starts above its referrer only.
  // Boundaries inside the data after each routine, where the span test
  // says no code, carry the referrers.
  std::vector<std::uint32_t> bounds = seg.boundaries;
  std::unordered_map<std::uint32_t, std::uint32_t> referrers;
  for (std::size_t k = 1; k < seg.boundaries.size(); ++k) {
    const std::uint32_t inside = seg.boundaries[k] + 14;
    bounds.push_back(inside);
    if (k % 2 == 1) referrers.emplace(inside, inside - 0x50);
  }
  std::ranges::sort(bounds);
  AddressSet every_boundary;
  for (const std::uint32_t b : bounds) every_boundary.insert(b);
  std::size_t ends_by_referrer = 0;
  for (const bool referred : {false, true}) {
    for (const auto& order : {ascending, leaping}) {
      SpanMemo memo;
      InsnStartMemo insn_memo;
      DataRunContext ctx = seg.context(memo, insn_memo);
      if (referred) {
        ctx.boundaries = bounds;
        ctx.skip_c = &every_boundary;
        ctx.ref_from = &referrers;
      }
      PrintableRunCursor runs;
      BoundaryWalkMemo walks;
      for (const std::uint32_t a : order) {
        const std::uint32_t expected = data_run_end(a, ctx);
        EXPECT_EQ(data_run_end(a, ctx, &runs, &walks), expected) << std::hex << a << " " << referred;
        if (const auto it = referrers.find(expected); referred && it != referrers.end() && it->second < a) {
          ++ends_by_referrer;
        }
      }
      EXPECT_FALSE(walks.ending_.empty()) << "the fixture's runs reach the boundary walk";
    }
  }
  EXPECT_GT(ends_by_referrer, 0u) << "some runs end at a boundary for their referrer";
}

// Long data that reads as code nowhere, with boundaries every 16 bytes:
// only the boundaries whose referrer lies below a start end its run there,
// and the run of a start above every referrer goes on to the end.
TEST(DataRunPass, BoundaryMemoEndsRunsAtReferredBoundariesAboveTheirReferrer) {
  std::vector<std::uint8_t> bytes(0x400, 0xFF);
  std::vector<std::uint32_t> boundaries;
  for (std::uint32_t at = 0x10; at < 0x400; at += 0x10) boundaries.push_back(kRunsBase + at);
  const std::unordered_map<std::uint32_t, std::uint32_t> referrers = {
      {kRunsBase + 0x100, kRunsBase + 0x0C0}, {kRunsBase + 0x180, kRunsBase + 0x020}, {kRunsBase + 0x300, kRunsBase + 0x2F0}};
  AddressSet every_boundary;
  for (const std::uint32_t b : boundaries) every_boundary.insert(b);
  SpanMemo memo;
  const DataRunContext ctx{.bytes = bytes,
                           .boundaries = boundaries,
                           .marks = {},
                           .span_test = [](std::uint32_t, std::uint32_t) { return false; },
                           .span_search = {},
                           .skip_c = &every_boundary,
                           .ref_from = &referrers,
                           .memo = &memo,
                           .base = kRunsBase,
                           .end = kRunsBase + 0x400,
                           .limit = kRunsBase + 0x400,
                           .cpu = kCpu,
                           .fpu = kFpu};
  PrintableRunCursor runs;
  BoundaryWalkMemo walks;
  std::map<std::uint32_t, std::uint32_t> got;
  for (std::uint32_t a = kRunsBase; a < kRunsBase + 0x400; a += 2) {
    const std::uint32_t expected = data_run_end(a, ctx);
    EXPECT_EQ(data_run_end(a, ctx, &runs, &walks), expected) << std::hex << a;
    got[a] = expected;
  }
  EXPECT_EQ(got[kRunsBase + 0x010], kRunsBase + 0x400u);  // below every referrer
  EXPECT_EQ(got[kRunsBase + 0x030], kRunsBase + 0x180u);  // above the one at $20 only
  EXPECT_EQ(got[kRunsBase + 0x0D0], kRunsBase + 0x100u);
  EXPECT_EQ(got[kRunsBase + 0x2F2], kRunsBase + 0x300u);
  EXPECT_EQ(got[kRunsBase + 0x302], kRunsBase + 0x400u);
}

TEST(DataRunPass, ShortListsAndSkippedAddresses) {
  Segment seg;
  SpanMemo memo;
  InsnStartMemo insn_memo;
  const DataRunContext ctx = seg.context(memo, insn_memo);
  const Ends before = {{kRunsBase, kRunsBase + 2}};

  Ends ends = before;
  ASSERT_TRUE(collect_data_run_ends({}, ctx, ends).has_value());
  EXPECT_EQ(ends, before) << "empty list";

  std::vector<std::uint32_t> past(100);
  for (std::size_t k = 0; k < past.size(); ++k) past[k] = seg.end() + static_cast<std::uint32_t>(k);
  ASSERT_TRUE(collect_data_run_ends(past, ctx, ends).has_value());
  EXPECT_EQ(ends, before) << "every address at or past the end";
  EXPECT_TRUE(memo.entries().empty());

  // A short list on the calling thread, duplicates included.
  const std::vector<std::uint32_t> few(seg.starts.begin(), seg.starts.begin() + 20);
  std::vector<std::uint32_t> twice = few;
  twice.insert(twice.end(), few.begin(), few.end());
  ASSERT_LT(twice.size(), 64u);
  Ends reference;
  for (const std::uint32_t a : few) reference[a] = data_run_end(a, ctx);
  Ends got;
  ASSERT_TRUE(collect_data_run_ends(twice, ctx, got).has_value());
  EXPECT_EQ(got, reference);
}

TEST(DataRunPass, AFailingWorkerIsRaisedOnTheCaller) {
  Segment seg;
  const Ends expected = seg.single_threaded({});
  for (const std::size_t count : {std::size_t{10}, seg.starts.size()}) {
    const std::vector<std::uint32_t> list(seg.starts.begin(),
                                          seg.starts.begin() + static_cast<std::ptrdiff_t>(count));
    SpanMemo memo;
    InsnStartMemo insn_memo;
    const DataRunContext ctx = seg.context(memo, insn_memo);
    seg.calls = 0;
    seg.poison_call = 5;
    seg.poisoned = true;
    Ends ends;
    EXPECT_THROW((void)collect_data_run_ends(list, ctx, ends), std::runtime_error) << count;
    // The memos stay usable; a later pass gives the full answers.
    seg.poisoned = false;
    ends.clear();
    ASSERT_TRUE(collect_data_run_ends(list, ctx, ends).has_value());
    for (const auto& [a, e] : ends) EXPECT_EQ(e, expected.at(a)) << count << " " << std::hex << a;
  }
}

TEST(DataRunPass, ChunkSizeZeroIsRefused) {
  Segment seg;
  SpanMemo memo;
  InsnStartMemo insn_memo;
  const DataRunContext ctx = seg.context(memo, insn_memo);
  Ends ends;
  const auto result = run_chunks_parallel(seg.starts, 0, ctx, ends);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "internal: data-run chunk size is 0");
  EXPECT_TRUE(ends.empty());
}

}  // namespace
}  // namespace zuviz
