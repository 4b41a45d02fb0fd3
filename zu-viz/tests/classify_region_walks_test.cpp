/*
 * Tests the walks that turn regions of a program's text into data runs, and the record that lets a
 * later run skip them. Most tests build a small image at kWalkText, call one helper and compare
 * the resulting map of start to end addresses. The walks add to a `walked` map that the caller
 * passes in, so earlier entries matter and some cases seed it on purpose. The record keeps the
 * inputs beside the results, and is taken only if the inputs match and the image is the very same
 * buffer. The last test drives the whole pipeline to show the record passing from one run to the
 * next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classify/code_discovery.hpp"
#include "classify/data_items.hpp"
#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/label_selection.hpp"
#include "pipeline/pipeline.hpp"
#include "classify/region_walk_cache.hpp"
#include "classify/region_walks.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Addresses = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;
using Runs = std::map<std::uint32_t, std::uint32_t>;

constexpr std::uint32_t kWalkText = 0x10000;


// Puts `text` at `address` of an image that starts at kWalkText.
void put(Bytes& image, std::uint32_t address, std::string_view text) {
  // The copy overwrites bytes in place and never grows the image, so the whole text has to fit.
  // "DONE" at +0x1FC in a 0x200-byte image just does.
  std::copy(text.begin(), text.end(), image.begin() + (address - kWalkText));
}

// Keeps the set's own iteration order, so a comparison with an Addresses literal checks the order
// too.
Addresses sorted_members(const AddressSet& set) { return Addresses(set.begin(), set.end()); }

// ---------------------------------------------------------------------------
// Labels that begin text

TEST(StringStartLabels, CStringsAndTheStringTestAtLabelsInsideTheText) {
  struct Case {
    const char* what;
    std::string_view bytes;  // at the label, zeros after
    bool start;
  };
  // The lengths are written out because a string_view made from a plain literal stops at the first
  // NUL and would lose the terminator under test. The code row is an RTS, whose bytes 0x4E 0x75
  // are the printables "Nu", so it is the short length that refuses it.
  const std::vector<Case> cases = {
      {"five printables and NUL", std::string_view("HELLO\0", 6), true},
      {"four printables and CR LF NUL", std::string_view("DONE\r\n\0", 7), true},
      {"four printables and LF NUL", std::string_view("DONE\n\0", 6), true},
      {"two printables and NUL", std::string_view("OK\0", 3), false},
      {"three printables and NUL", std::string_view("ABC\0", 4), false},
      {"CR NUL ends no C string", std::string_view("DONE\r\0", 6), false},
      {"a sentence is a probable string without its terminator",
       std::string_view("Insert disk B into drive A\x01", 27), true},
      {"code", std::string_view("\x4E\x75\x00\x00", 4), false},
  };
  for (const auto& c : cases) {
    Bytes image(0x100, 0);
    put(image, kWalkText + 0x40, c.bytes);
    const auto labels = string_start_labels(Addresses{kWalkText + 0x40}, CodeImage{kWalkText, image},
                                            kWalkText, kWalkText + 0x100);
    EXPECT_EQ(labels.contains(kWalkText + 0x40), c.start) << c.what;
  }
}

TEST(StringStartLabels, OnlyLabelsInsideTheTextAndRunsThatEnd) {
  // The view reaches past the text end, as a view of TEXT and DATA would:
  // labels there are never string starts here, nor below the text start.
  Bytes image(0x200, 0);
  put(image, kWalkText + 0x10, std::string_view("HELLO\0", 6));
  put(image, kWalkText + 0x100, std::string_view("WORLD\0", 6));
  // These four bytes fill +0x1FC to +0x1FF, so the printable run meets the image's end before any
  // NUL.
  put(image, kWalkText + 0x1FC, "DONE");  // printable up to the end
  const Addresses labels = {kWalkText - 4, kWalkText + 0x10, kWalkText + 0x100, kWalkText + 0x1FC};
  // The text end is exclusive: "WORLD" starts exactly at +0x100 and is left out, although its
  // bytes can be read through the view.
  EXPECT_EQ(sorted_members(string_start_labels(labels, CodeImage{kWalkText, image}, kWalkText, kWalkText + 0x100)),
            (Addresses{kWalkText + 0x10}));
  // With the text end moved up to the image's end, the label at +0x1FC is now inside the text. It
  // is still refused, this time because its run has no terminator.
  EXPECT_FALSE(string_start_labels(labels, CodeImage{kWalkText, image}, kWalkText, kWalkText + 0x200)
                   .contains(kWalkText + 0x1FC));
}

// ---------------------------------------------------------------------------
// The record of the walks

struct CacheFixture {
  std::shared_ptr<const LoadedText> image = std::make_shared<const LoadedText>(Bytes(0x40, 0x4E));
  Runs regions = {{kWalkText, kWalkText + 0x10}, {kWalkText + 0x20, kWalkText + 0x30}};
  AddressSet blob_starts = {kWalkText, kWalkText + 0x20, kWalkText + 0x24};
  Addresses labels = {kWalkText, kWalkText + 0x20, kWalkText + 0x30};
  // Pairs of (source, target). The first source is 0, an ordinary value here and not a sign for
  // "none".
  CodeRefPairs refs = {{0, kWalkText + 0x30}, {kWalkText + 0x30, kWalkText + 0x20}};

  RegionWalkCacheInputs inputs() const { return {image, regions, blob_starts, labels, refs}; }
  // The two run lists are results carried along. The match is given only inputs(), so their values
  // have no bearing on a hit.
  RegionWalkCache record() const {
    return make_region_walk_cache(inputs(), extent_pairs(regions), {{kWalkText, kWalkText + 0x18}},
                                  {{kWalkText + 0x20, kWalkText + 0x28}});
  }
};

TEST(RegionWalkCache, HitsOnlyForTheSameBufferAndEqualInputs) {
  struct Case {
    const char* what;
    void (*change)(CacheFixture&);
    bool hit;
  };
  // Most rows change a single input and expect a miss. The set_window rows change only how the
  // blob starts are stored, and equal members must still hit, whether all of them or only some lie
  // in the window.
  const std::vector<Case> cases = {
      {"unchanged", [](CacheFixture&) {}, true},
      {"an equal copy of the image in another buffer",
       [](CacheFixture& f) { f.image = std::make_shared<const LoadedText>(*f.image); }, false},
      {"no image", [](CacheFixture& f) { f.image.reset(); }, false},
      {"a region ends elsewhere", [](CacheFixture& f) { f.regions[kWalkText] = kWalkText + 0x12; }, false},
      {"one region more", [](CacheFixture& f) { f.regions[kWalkText + 0x38] = kWalkText + 0x40; }, false},
      {"one region fewer", [](CacheFixture& f) { f.regions.erase(kWalkText + 0x20); }, false},
      {"a region starts elsewhere with the same end",
       [](CacheFixture& f) {
         // The number of regions and the end stay the same, so only a comparison of the starts can
         // notice this change.
         f.regions.erase(kWalkText + 0x20);
         f.regions[kWalkText + 0x22] = kWalkText + 0x30;
       },
       false},
      {"no regions", [](CacheFixture& f) { f.regions.clear(); }, false},
      {"the same blob starts, kept as bits",
       [](CacheFixture& f) { f.blob_starts.set_window(kWalkText, 0x40); }, true},
      {"the same blob starts, one of them outside the bits",
       [](CacheFixture& f) { f.blob_starts.set_window(kWalkText + 0x10, 0x30); }, true},
      {"one blob start fewer", [](CacheFixture& f) { f.blob_starts.erase(kWalkText + 0x24); }, false},
      {"one blob start more", [](CacheFixture& f) { f.blob_starts.insert(kWalkText + 0x26); }, false},
      {"one blob start moved",
       [](CacheFixture& f) {
         // One out and one in keeps the count at three, so comparing sizes alone would miss it.
         f.blob_starts.erase(kWalkText + 0x24);
         f.blob_starts.insert(kWalkText + 0x26);
       },
       false},
      {"a label list that differs in one element",
       [](CacheFixture& f) { f.labels[1] = kWalkText + 0x22; }, false},
      {"one label more", [](CacheFixture& f) { f.labels.push_back(kWalkText + 0x38); }, false},
      {"a code reference from elsewhere",
       [](CacheFixture& f) { f.refs.front() = {2, kWalkText + 0x30}; },
       false},
  };
  for (const auto& c : cases) {
    const CacheFixture before;
    const RegionWalkCache record = before.record();
    CacheFixture now;
    // Each fixture allocates its own image, and the match goes by buffer and not by content.
    // Without this line even the unchanged row would miss. It must come before change(), which may
    // replace the image.
    now.image = before.image;
    c.change(now);
    // This row is turned round: the null image goes into the record while the inputs keep theirs,
    // and c.hit is not consulted.
    if (!now.image) {
      // A run always has an image; a record without one never matches.
      RegionWalkCache imageless = record;
      imageless.image.reset();
      EXPECT_FALSE(region_walk_cache_matches(imageless, before.inputs())) << c.what;
      continue;
    }
    EXPECT_EQ(region_walk_cache_matches(record, now.inputs()), c.hit) << c.what;
  }
}

TEST(RegionWalkCache, AnEmptyRecordMatchesOnlyEmptyInputs) {
  CacheFixture empty;
  empty.regions.clear();
  empty.blob_starts.clear();
  empty.labels.clear();
  empty.refs.clear();
  // The empty fixture still has its image. Only the four lists are empty, so this shows that empty
  // inputs count as equal and not as a record that is absent.
  const RegionWalkCache record = make_region_walk_cache(empty.inputs(), {}, {}, {});
  EXPECT_TRUE(record.regions_after.empty());
  EXPECT_TRUE(record.walked_runs.empty());
  EXPECT_TRUE(region_walk_cache_matches(record, empty.inputs()));
  // Copying the fixture shares the image pointer, so the buffer still matches and the added region
  // alone causes the miss.
  CacheFixture one_region = empty;
  one_region.regions[kWalkText] = kWalkText + 0x10;
  EXPECT_FALSE(region_walk_cache_matches(record, one_region.inputs()));
  CacheFixture one_start = empty;
  one_start.blob_starts.insert(kWalkText);
  EXPECT_FALSE(region_walk_cache_matches(record, one_start.inputs()));
}

TEST(RegionWalkCache, ExtentPairsHoldTheMapEntryForEntry) {
  // The first two runs touch at +0x10 and must stay two entries, the third is empty and must not
  // be dropped, and the last reaches the top of the 32-bit range.
  const Runs runs = {{kWalkText, kWalkText + 0x10}, {kWalkText + 0x10, kWalkText + 0x12}, {kWalkText + 0x20, kWalkText + 0x20},
                     {0xFFFFFFF0, 0xFFFFFFFF}};
  const ExtentPairs pairs = extent_pairs(runs);
  EXPECT_EQ(pairs, (ExtentPairs{{kWalkText, kWalkText + 0x10},
                                {kWalkText + 0x10, kWalkText + 0x12},
                                {kWalkText + 0x20, kWalkText + 0x20},
                                {0xFFFFFFF0, 0xFFFFFFFF}}));
  EXPECT_EQ(extents_of(pairs), runs);
  EXPECT_TRUE(extents_of({}).empty());
  EXPECT_TRUE(extent_pairs({}).empty());

  struct Case {
    const char* what;
    Runs other;
    bool same;
  };
  // Each row departs from `runs` in one way. In "one start differs" the second run goes from
  // +0x10..+0x12 to +0x12..+0x12, so its end is unchanged. "One entry more" puts the extra at the
  // front, which shifts all the others.
  const std::vector<Case> cases = {
      {"the same entries", runs, true},
      {"one end differs", {{kWalkText, kWalkText + 0x10}, {kWalkText + 0x10, kWalkText + 0x14}, {kWalkText + 0x20, kWalkText + 0x20},
                           {0xFFFFFFF0, 0xFFFFFFFF}}, false},
      {"one start differs", {{kWalkText, kWalkText + 0x10}, {kWalkText + 0x12, kWalkText + 0x12}, {kWalkText + 0x20, kWalkText + 0x20},
                             {0xFFFFFFF0, 0xFFFFFFFF}}, false},
      {"the last entry missing", {{kWalkText, kWalkText + 0x10}, {kWalkText + 0x10, kWalkText + 0x12},
                                  {kWalkText + 0x20, kWalkText + 0x20}}, false},
      {"one entry more", {{0, 2}, {kWalkText, kWalkText + 0x10}, {kWalkText + 0x10, kWalkText + 0x12},
                          {kWalkText + 0x20, kWalkText + 0x20}, {0xFFFFFFF0, 0xFFFFFFFF}}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_extents(pairs, c.other), c.same) << c.what;
    // The same pair with the sides swapped, so a missing entry is tried once as the shorter map
    // and once as the shorter list.
    EXPECT_EQ(same_extents(extent_pairs(c.other), runs), c.same) << c.what;
  }
  EXPECT_TRUE(same_extents({}, {}));
}

TEST(RegionWalkCache, LowestReferrerPerTarget) {
  // Target 0x100 has its lowest source in the middle, so taking the first or the last pair would
  // fail. For 0x200 the source 0 must beat 0x40, which rules out 0 as a mark for "not set yet".
  const CodeRefPairs pairs = {{0x30, 0x100}, {0x10, 0x100}, {0x20, 0x100}, {0, 0x200}, {0x40, 0x200},
                              {0x50, 0x300}};
  const std::unordered_map<std::uint32_t, std::uint32_t> expected = {
      {0x100, 0x10}, {0x200, 0}, {0x300, 0x50}};
  EXPECT_EQ(lowest_ref_sources(pairs), expected);
  EXPECT_TRUE(lowest_ref_sources({}).empty());
}

// ---------------------------------------------------------------------------
// The data runs of the walks

// A context whose span test calls nothing code: with no boundaries every run
// reaches the region end the walk sets, which shows which starts were walked
// with which end.
struct RunFixture {
  Bytes image = Bytes(0x1000, 0);
  SpanMemo memo;
  // The context points at the fixture's memo, so the fixture must outlive it, and all contexts
  // made from one fixture share that memo.
  DataRunContext context() {
    DataRunContext ctx;
    ctx.bytes = image;
    ctx.base = kWalkText;
    ctx.end = kWalkText + static_cast<std::uint32_t>(image.size());
    ctx.limit = ctx.end;
    ctx.span_test = [](std::uint32_t, std::uint32_t) { return false; };
    ctx.memo = &memo;
    ctx.cpu = m::CpuModel::M68000;
    ctx.fpu = m::FpuKind::None;
    return ctx;
  }
};

TEST(RegionGroupStarts, EveryBlobStartFromTheLowestStartOfTheGroup) {
  const Addresses blob_starts = {0x100, 0x120, 0x140, 0x180, 0x1F0, 0x200, 0x300};
  const AddressSet candidates = {0x120, 0x300};
  struct Case {
    const char* what;
    Addresses group;
    std::uint32_t end;
    Addresses starts;
  };
  // The group's lowest start sets the lower bound, and the end is exclusive. For {0x140, 0x100} up
  // to 0x200 the blob start 0x120 drops out as a candidate and 0x200 lies at the end. A group
  // start counts even if it is no blob start (0x150), and a candidate start still sets the bound
  // though it is not returned itself (0x120, leaving 0x140).
  const std::vector<Case> cases = {
      {"two regions sharing an end", {0x140, 0x100}, 0x200, {0x100, 0x140, 0x180, 0x1F0}},
      {"a start that is no blob start", {0x150}, 0x200, {0x150, 0x180, 0x1F0}},
      {"all candidates, no other blob start below the end", {0x120}, 0x130, {}},
      {"a candidate start with blob starts above it", {0x120}, 0x150, {0x140}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(region_group_starts(c.group, blob_starts, candidates, c.end), c.starts) << c.what;
  }
}

TEST(RegionWalk, GroupsAreWalkedUpToTheirCommonEnd) {
  RunFixture f;
  // The first two regions form one group because both end at +0x200. The other two have ends of
  // their own and are walked alone.
  const Runs regions = {{kWalkText + 0x100, kWalkText + 0x200}, {kWalkText + 0x140, kWalkText + 0x200},
                        {kWalkText + 0x300, kWalkText + 0x380}, {kWalkText + 0x400, kWalkText + 0x420}};
  const Addresses blob_starts = {kWalkText + 0x100, kWalkText + 0x120, kWalkText + 0x180, kWalkText + 0x300,
                                 kWalkText + 0x310, kWalkText + 0x400};
  const AddressSet candidates = {kWalkText + 0x180, kWalkText + 0x400};
  // An earlier run of the same pass left a larger end at one start.
  Runs walked = {{kWalkText + 0x300, kWalkText + 0x500}};
  walk_region_groups(regions, blob_starts, candidates, f.context(), walked);
  // +0x140 is walked as a region start though it is no blob start, while the candidate +0x180 is
  // skipped. The seeded end +0x500 survives because it is larger than the group's +0x380. The
  // region at +0x400 adds nothing, its only start being a candidate.
  const Runs expected = {{kWalkText + 0x100, kWalkText + 0x200}, {kWalkText + 0x120, kWalkText + 0x200},
                         {kWalkText + 0x140, kWalkText + 0x200}, {kWalkText + 0x300, kWalkText + 0x500},
                         {kWalkText + 0x310, kWalkText + 0x380}};
  EXPECT_EQ(walked, expected);

  Runs none;
  walk_region_groups({}, blob_starts, candidates, f.context(), none);
  EXPECT_TRUE(none.empty());
}

TEST(RegionWalk, EmbeddedProgramsHeaderAndData) {
  // MOVEQ #0,D0 / RTS: code starts here.
  Bytes image(0x400, 0);
  const std::uint32_t code_at = kWalkText + 0x200;
  // Only the first byte of MOVEQ #0,D0 (0x7000) is set, as the second is already zero in the
  // cleared image.
  image[0x200] = 0x70;
  image[0x202] = 0x4E;
  image[0x203] = 0x75;
  const DecodingView view{image, kWalkText, m::CpuModel::M68000, m::FpuKind::None, false, nullptr};
  const auto header = [](std::uint32_t text, std::uint32_t data) {
    EmbeddedPrgHeader h;
    h.text_size = text;
    h.data_size = data;
    h.valid = true;
    return h;
  };
  struct Case {
    const char* what;
    EmbeddedPrgHeader program;
    Addresses labels;
    Runs runs;
  };
  const std::uint32_t h = kWalkText + 0x100;
  // Start of the embedded program's data: the 28-byte header, then 0x40 bytes of text, so p is
  // 0x10100 + 0x1C + 0x40 = 0x1015C.
  const std::uint32_t p = h + 28 + 0x40;
  // The data run goes on to the next label above the data end, unless code starts right there or
  // no label follows. In the code row the label at +0x300 is ignored and the run stops at code_at.
  // In the last row h + 28 + 0xFFFFFFF0 wraps in 32 bits to 0x1010C, below the header's end, and
  // only the header run may remain.
  const std::vector<Case> cases = {
      {"no data: the header alone", header(0x40, 0), {kWalkText + 0x300}, {{h, h + 28}}},
      {"no label above the data", header(0x40, 0x10), {}, {{h, h + 28}, {p, p + 0x10}}},
      {"a label at the data end", header(0x40, 0x10), {p + 0x10}, {{h, h + 28}, {p, p + 0x10}}},
      {"carried on to the next label", header(0x40, 0x10), {p + 0x30},
       {{h, h + 28}, {p, p + 0x30}}},
      {"code right after the data", header(0x40, code_at - p), {kWalkText + 0x300},
       {{h, h + 28}, {p, code_at}}},
      {"sizes past the top of the address space", header(0xFFFFFFF0u, 0x100), {}, {{h, h + 28}}},
  };
  for (const auto& c : cases) {
    Runs walked = {{h, h + 0x80}};  // replaced, not widened
    // walk_region_groups keeps a larger end that it finds, but this walk overwrites it: the seeded
    // h + 0x80 has to come back as h + 28.
    walk_embedded_programs({{h, c.program}}, c.labels, view, walked);
    EXPECT_EQ(walked, c.runs) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Handlers named by tables of pointers

TEST(PointerTableHandlers, LongsSideBySideThatPointAtTheImage) {
  constexpr std::uint32_t T = kWalkText + 0x100;  // the table region
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> longs;  // (address, value)
    Runs regions;
    std::uint32_t text_end;
    Addresses handlers;
  };
  const Runs table = {{T, T + 0x40}};
  const std::uint32_t end = kWalkText + 0x400;
  const std::uint32_t h1 = kWalkText + 0x20, h2 = kWalkText + 0x36, h3 = kWalkText + 0x300;
  // A long counts only if a neighbour exactly four bytes away also holds an even address inside
  // the text. One bad value therefore takes its partner with it when there is no third long. The
  // pair at T + 0x12 shows that a table needs word alignment only, and its result shows that
  // handlers come back in ascending order, not in table order. In the last row h1 stands in the
  // table twice, within overlapping regions, and is reported once.
  const std::vector<Case> cases = {
      {"three longs in a row", {{T, h1}, {T + 4, h2}, {T + 8, h3}}, table, end, {h1, h2, h3}},
      {"a pair at an odd word of the region", {{T + 0x12, h2}, {T + 0x16, h1}}, table, end, {h1, h2}},
      {"a lone long", {{T + 8, h1}}, table, end, {}},
      {"six bytes apart, as the operands of two JSR abs.L", {{T, h1}, {T + 6, h2}}, table, end, {}},
      {"an odd address leaves its neighbour alone", {{T, h1}, {T + 4, h2 + 1}}, table, end, {}},
      {"an address at or past the text end", {{T, h1}, {T + 4, end}}, table, end, {}},
      {"an address below the image", {{T, h1}, {T + 4, kWalkText - 2}}, table, end, {}},
      {"the second long past the region end", {{T + 0x3C, h1}, {T + 0x40, h2}}, table, end, {}},
      {"outside every region", {{T + 0x80, h1}, {T + 0x84, h2}}, table, end, {}},
      {"regions that overlap read the table once", {{T, h1}, {T + 4, h2}, {T + 8, h1}},
       {{T, T + 0x40}, {T + 4, T + 0x40}, {T + 8, T + 0x20}}, end, {h1, h2}},
  };
  for (const auto& c : cases) {
    Bytes image(0x400, 0);
    for (const auto& [at, value] : c.longs) {
      // Stores the long high byte first: 0x00010020 becomes 00 01 00 20. With 0x00010036 behind
      // it, a read two bytes further on gives 0x00200001, far outside the image, so misaligned
      // reads add no handlers here.
      for (int i = 0; i < 4; ++i) image[at - kWalkText + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    EXPECT_EQ(pointer_table_handlers(CodeImage{kWalkText, image}, c.text_end, c.regions), c.handlers) << c.what;
  }
}

// ---------------------------------------------------------------------------
// String clusters

TEST(StringClusters, NeighboursAtMost128BytesApartAndAtLeastThree) {
  constexpr std::uint32_t F = kWalkText + 0x100;
  struct Case {
    const char* what;
    Addresses candidates;
    Runs walked;
    std::vector<Addresses> clusters;
  };
  // The distance is measured between neighbours, not from the first member, so a cluster can be
  // longer than 128 bytes. A walked start may join a cluster but not open one: with F walked, F +
  // 2 and F + 4 are left, and two are too few.
  const std::vector<Case> cases = {
      {"128 apart", {F, F + 128, F + 256}, {}, {{F, F + 128, F + 256}}},
      {"129 apart", {F, F + 129, F + 258}, {}, {}},
      {"two members", {F, F + 100}, {}, {}},
      {"a gap splits", {F, F + 2, F + 4, F + 200, F + 202, F + 204, F + 206}, {},
       {{F, F + 2, F + 4}, {F + 200, F + 202, F + 204, F + 206}}},
      {"a walked start starts none", {F, F + 2, F + 4}, {{F, F + 2}}, {}},
      {"a walked start joins one that starts before it", {F, F + 2, F + 4}, {{F + 2, F + 4}},
       {{F, F + 2, F + 4}}},
      {"none", {}, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Addresses> got;
    for (const auto cluster : string_clusters(c.candidates, c.walked)) {
      // The clusters arrive as ranges, so their members are copied out to compare them as plain
      // lists.
      got.emplace_back(cluster.begin(), cluster.end());
    }
    EXPECT_EQ(got, c.clusters) << c.what;
  }
}

TEST(StringClusters, EndAtTheFirstCandidateOrCodeTargetAbove) {
  struct Case {
    const char* what;
    Addresses candidate_bounds;
    Addresses code_bounds;
    std::uint32_t end;
  };
  const std::uint32_t g = kWalkText + 0x200;
  const std::uint32_t text_end = kWalkText + 0x1000;
  // Only bounds strictly above g count. A bound at g itself is passed over, or the cluster would
  // be empty. The nearer of the two lists' bounds wins, and with none above, the text end closes
  // the cluster.
  const std::vector<Case> cases = {
      {"a candidate above", {g - 2, g, g + 0x40, g + 0x80}, {g + 0x90}, g + 0x40},
      {"a code target nearer", {g + 0x40}, {g, g + 0x20}, g + 0x20},
      {"neither above", {g - 0x10, g}, {g}, text_end},
      {"only a code target", {}, {g + 0x60}, g + 0x60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_cluster_end(g, c.candidate_bounds, c.code_bounds, text_end), c.end) << c.what;
  }
}

TEST(StringClusters, CandidatesLieWithin64BytesBelowText) {
  const AddressSet known = {kWalkText + 0x800};
  struct Case {
    const char* what;
    std::uint32_t start;            // a blob start
    std::string_view text;          // placed at `text_at`
    std::uint32_t text_at;
    bool candidate;
  };
  const std::uint32_t b = kWalkText + 0x100;
  // The string has to begin 0 to 63 bytes above the start, so 63 passes and 64 fails. In the last
  // row the image is all zeros, and the answer comes from the set of known starts alone.
  const std::vector<Case> cases = {
      {"a 4-character string", b, std::string_view("ABCD\0", 5), b + 8, true},
      {"a 3-character string", b, std::string_view("ABC\0", 4), b + 8, false},
      {"the string 63 bytes up", b, std::string_view("ABCD\0", 5), b + 63, true},
      {"the string 64 bytes up", b, std::string_view("ABCD\0", 5), b + 64, false},
      {"the string below", b, std::string_view("ABCD\0", 5), b - 8, false},
      {"a known string start", kWalkText + 0x800, std::string_view("", 0), b, true},
  };
  for (const auto& c : cases) {
    Bytes image(0x1000, 0);
    put(image, c.text_at, c.text);
    const CodeImage view{kWalkText, image};
    const NearStringTest near{known, kWalkText + 0x1000, view, view};
    const AddressSet starts = {c.start};
    EXPECT_EQ(string_cluster_candidates(starts, {}, {}, near), c.candidate ? Addresses{c.start} : Addresses{})
        << c.what;
    // Blob candidates and code targets never are.
    EXPECT_TRUE(string_cluster_candidates(starts, starts, {}, near).empty()) << c.what;
    // The start lies near the same text as before, but being a code target it is excluded whatever
    // the string test says.
    EXPECT_TRUE(string_cluster_candidates(starts, {}, starts, near).empty()) << c.what;
  }
}

TEST(StringClusters, EachClusterBecomesARegionAndItsMembersAreWalked) {
  RunFixture f;
  const std::uint32_t text_end = kWalkText + 0x1000;
  // The first three lie 64 bytes apart. +0x400 is 0x280 above its lower neighbour and 0x200 below
  // the next, so it joins neither side and gets no region.
  const Addresses candidates = {kWalkText + 0x100, kWalkText + 0x140, kWalkText + 0x180,  // one cluster
                                kWalkText + 0x400,                                // alone
                                kWalkText + 0x600, kWalkText + 0x620, kWalkText + 0x640};
  const AddressSet blob_candidates = {kWalkText + 0x1C0};
  const AddressSet code_targets = {kWalkText + 0x700};
  // The first region starts where a cluster does and has a shorter end, which must be replaced by
  // +0x1C0. The second touches no cluster and must come through as it is.
  Runs regions = {{kWalkText + 0x100, kWalkText + 0x120}, {kWalkText + 0x900, kWalkText + 0x910}};
  Runs walked;
  walk_string_clusters(candidates, blob_candidates, code_targets, f.context(), text_end, regions,
                       walked);
  EXPECT_EQ(regions, (Runs{{kWalkText + 0x100, kWalkText + 0x1C0}, {kWalkText + 0x600, kWalkText + 0x700},
                           {kWalkText + 0x900, kWalkText + 0x910}}));
  // Every member is walked up to its cluster's end: +0x1C0 from the blob candidate for the first,
  // +0x700 from the code target for the second. Only the first member of each also becomes a
  // region.
  EXPECT_EQ(walked, (Runs{{kWalkText + 0x100, kWalkText + 0x1C0}, {kWalkText + 0x140, kWalkText + 0x1C0},
                          {kWalkText + 0x180, kWalkText + 0x1C0}, {kWalkText + 0x600, kWalkText + 0x700},
                          {kWalkText + 0x620, kWalkText + 0x700}, {kWalkText + 0x640, kWalkText + 0x700}}));

  // Both maps now hold entries, so the call with no candidates shows that nothing is cleared or
  // rewritten.
  const Runs regions_before = regions;
  const Runs walked_before = walked;
  walk_string_clusters({}, blob_candidates, code_targets, f.context(), text_end, regions, walked);
  EXPECT_EQ(regions, regions_before);
  EXPECT_EQ(walked, walked_before);
}

// ---------------------------------------------------------------------------
// The two runs of a listing

// A program with one embedded program in its TEXT, as code discovery would
// report it: its header gives the walks a run, which the record carries.
struct TwoRuns {
  Bytes file = Bytes(kTosHeaderSize + 0x100, 0);
  TosProgram program = raw_image_program(kWalkText, 0x100);
  PipelineServices services = default_pipeline_services();
  RunSwitches switches;

  TwoRuns() {
    program.kind = InputKind::Tos;
    file[kTosHeaderSize] = 0x4E;
    file[kTosHeaderSize + 1] = 0x75;
    // The original function is copied out before the member is replaced. If the lambda called
    // services.discover_code instead, it would call itself without end.
    const auto real = services.discover_code;
    services.discover_code = [real](auto bytes, const TosProgram& p, bool sites, auto cpu,
                                    auto fpu, bool embedded, auto seeds, auto text) {
      CodeDiscovery d = real(bytes, p, sites, cpu, fpu, embedded, seeds, text);
      EmbeddedPrgHeader header;
      header.text_size = 0x20;
      header.data_size = 0x10;
      header.valid = true;
      // Placed at +0x40, clear of the RTS at the start of the text. The header run is then +0x40
      // to +0x5C, and after 0x20 bytes of text the data runs from +0x7C to +0x8C.
      d.embedded_programs[kWalkText + 0x40] = header;
      return d;
    };
  }

  // The cache is taken by value, so a test can pass the same first.run_cache again and its own
  // copy stays whole. The run reports through `switches` whether the record was used.
  PipelineOutput run(RunCache cache) {
    return build_listing(file, program, default_dis_options(), std::nullopt, {}, {}, {},
                         std::move(cache), switches, services);
  }
};

TEST(RegionWalkCache, TheSecondRunOverTheSameBufferTakesTheRecord) {
  TwoRuns runs;
  const PipelineOutput first = runs.run(RunCache{});
  EXPECT_FALSE(region_walk_cache_used(runs.switches)) << "the first run has no record to take";
  ASSERT_TRUE(first.run_cache.region_walk_cache);
  const RegionWalkCache& made = *first.run_cache.region_walk_cache;
  // Compares pointers: the record must name the buffer the cache hands on, or the next run could
  // not match it.
  EXPECT_EQ(made.image, first.run_cache.relocated_image);
  // The embedded program's header and DATA, beside what the walks made of
  // the stretch after the RTS.
  const Runs expected = extents_of(made.walked_runs);
  // at() throws when the key is missing, so a walk that lost the embedded program fails here and
  // does not compare against a default zero.
  EXPECT_EQ(expected.at(kWalkText + 0x40), kWalkText + 0x40 + 28);
  EXPECT_EQ(expected.at(kWalkText + 0x40 + 28 + 0x20), kWalkText + 0x40 + 28 + 0x30);

  const PipelineOutput second = runs.run(first.run_cache);
  EXPECT_TRUE(region_walk_cache_used(runs.switches));
  ASSERT_TRUE(second.run_cache.region_walk_cache);
  // The second run stores a record again, and it must equal the one it took, so that a third run
  // could go on from it.
  EXPECT_EQ(extents_of(second.run_cache.region_walk_cache->walked_runs), expected);
  EXPECT_EQ(second.run_cache.region_walk_cache->regions_after, made.regions_after);
  EXPECT_EQ(second.run_cache.region_walk_cache->image, made.image);
  EXPECT_EQ(second.listing, first.listing);

  // The same bytes in another buffer: the walks run again.
  RunCache copied = first.run_cache;
  copied.relocated_image = std::make_shared<const LoadedText>(*first.run_cache.relocated_image);
  // Clears the mark left by the second run. Otherwise the check after the third run would still
  // see the record as used.
  runs.switches = RunSwitches{};
  const PipelineOutput third = runs.run(copied);
  EXPECT_FALSE(region_walk_cache_used(runs.switches));
  ASSERT_TRUE(third.run_cache.region_walk_cache);
  // The new record must name the new buffer. Keeping the old pointer would make every later run
  // over the copy miss.
  EXPECT_EQ(third.run_cache.region_walk_cache->image, copied.relocated_image);
  EXPECT_EQ(extents_of(third.run_cache.region_walk_cache->walked_runs), expected);
}

}  // namespace
}  // namespace zuviz
