// The code-span test that the judge, the region walks and the data-run
// workers share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "classify/boundary_scans.hpp"
#include "classify/code_likelihood.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSpanBase = 0x10000;

struct Image {
  explicit Image(Bytes b) : bytes(std::move(b)) {}
  Bytes bytes;
  InsnStartMemo memo;
  CodeSpanView view() {
    return CodeSpanView{kSpanBase, bytes, &memo, m::CpuModel::M68000, m::FpuKind::None};
  }
};

Bytes repeated(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

TEST(CodeLikelihood, RoutinesReadAsCode) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool likely;
  } cases[] = {
      {"MOVEQ #1,D0; RTS", {0x70, 0x01, 0x4E, 0x75}, true},
      {"RTS and a zero filler word", {0x4E, 0x75, 0x00, 0x00}, true},
      {"RTS, NOP and zero filler", {0x70, 0x01, 0x4E, 0x75, 0x4E, 0x71, 0x00, 0x00}, true},
      {"text ending in NUL", {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', 0, 0},
       false},
      // ORI.B #$1200,D3 four times would decode; the groups of small longs
      // say table.
      {"small-long table of 16 bytes", repeated({0x00, 0x03, 0x12, 0x00}, 4), false},
      {"small-long table, third bytes free", repeated({0x00, 0x01, 0x23, 0x00}, 4), false},
  };
  for (auto& c : cases) {
    Image image(c.bytes);
    EXPECT_EQ(region_is_likely_code(image.view(), kSpanBase, static_cast<std::uint32_t>(c.bytes.size())),
              c.likely)
        << c.what;
  }
}

TEST(CodeLikelihood, RangesOutsideTheImageAreNotCode) {
  Image image({0x70, 0x01, 0x4E, 0x75});
  const auto view = image.view();
  EXPECT_FALSE(region_is_likely_code(view, kSpanBase, 0));
  EXPECT_FALSE(region_is_likely_code(view, kSpanBase, 1));
  EXPECT_FALSE(region_is_likely_code(view, kSpanBase - 2, 4));  // below the text start
  EXPECT_FALSE(region_is_likely_code(view, kSpanBase, 6));      // past the image end
  EXPECT_FALSE(region_is_likely_code(view, kSpanBase + 4, 2));
  EXPECT_FALSE(region_is_likely_code(view, 0xFFFFFFFEu, 0xFFFF));
  CodeSpanView no_memo = view;
  no_memo.insn_start_memo = nullptr;
  EXPECT_FALSE(region_is_likely_code(no_memo, kSpanBase, 4));
}

TEST(CodeLikelihood, ClosureAnswersAsTheTestAndFillsTheSharedMemo) {
  Image image({0x70, 0x01, 0x4E, 0x75, 0x00, 0x03, 0x12, 0x00});
  const auto test = region_is_likely_code_at(image.view());
  EXPECT_TRUE(test(kSpanBase, 4));
  EXPECT_FALSE(test(kSpanBase, 1));
  EXPECT_EQ(test(kSpanBase + 4, 4), region_is_likely_code(image.view(), kSpanBase + 4, 4));
  EXPECT_TRUE(image.memo.maps.contains(kSpanBase));
}

TEST(CodeLikelihood, FillerRunsHoldOnlyLongRunsOfOneParity) {
  // Offsets 0-1: MOVEQ; 2-41: twenty zero words; 42-43: RTS; 44-75: sixteen
  // NOPs; 76-77: RTS; 78-107: fifteen NOPs; then an odd byte.
  Bytes bytes = {0x70, 0x01};
  bytes.resize(42, 0x00);
  const Bytes nops16 = repeated({0x4E, 0x71}, 16);
  const Bytes nops15 = repeated({0x4E, 0x71}, 15);
  bytes.insert(bytes.end(), {0x4E, 0x75});
  bytes.insert(bytes.end(), nops16.begin(), nops16.end());
  bytes.insert(bytes.end(), {0x4E, 0x75});
  bytes.insert(bytes.end(), nops15.begin(), nops15.end());
  bytes.push_back(0x00);
  const FillerRuns runs(bytes);
  struct Case {
    std::size_t offset;
    std::optional<std::size_t> start;
  } cases[] = {
      {0, std::nullopt}, {2, 2},  {40, 2},  {3, 3}, {39, 3},    // zeros, both parities
      {41, std::nullopt}, {44, 44}, {74, 44}, {76, std::nullopt},  // an RTS ends a run
      {78, std::nullopt}, {106, std::nullopt},                     // fifteen NOPs are short
      {45, std::nullopt}, {108, std::nullopt}, {5000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(runs.run_start(c.offset), c.start) << c.offset;
  EXPECT_EQ(FillerRuns(Bytes{}).run_start(0), std::nullopt);
}

// Runs of every length around the shortest kept one, at both parities and
// at every place against the probe stride, next to each other and at the
// image ends: each offset is answered as a walk over the words finds.
TEST(CodeLikelihood, FillerRunsFindEveryLongRunWherever) {
  const auto reference = [](const Bytes& bytes, std::size_t offset) -> std::optional<std::size_t> {
    const auto filler = [&](std::size_t at) {
      return at + 2 <= bytes.size() && ((bytes[at] == 0 && bytes[at + 1] == 0) ||
                                        (bytes[at] == 0x4E && bytes[at + 1] == 0x71));
    };
    if (!filler(offset)) return std::nullopt;
    std::size_t begin = offset;
    while (begin >= 2 && filler(begin - 2)) begin -= 2;
    std::size_t end = offset;
    while (filler(end)) end += 2;
    if ((end - begin) / 2 < FillerRuns::kMinWords) return std::nullopt;
    return begin;
  };
  int layouts = 0;
  for (std::size_t lead = 0; lead < 36; ++lead) {
    for (const std::size_t words : {std::size_t{14}, std::size_t{15}, std::size_t{16},
                                    std::size_t{17}, std::size_t{31}, std::size_t{33}}) {
      // MOVEQ words, a run of zeros (odd leads put it at the odd parity), a
      // NOP run right after a single RTS, and a tail that may end in padding.
      Bytes bytes(lead, 0x70);
      bytes.resize(bytes.size() + 2 * words, 0x00);
      bytes.insert(bytes.end(), {0x4E, 0x75});
      const Bytes nops = repeated({0x4E, 0x71}, static_cast<int>(words + lead % 3));
      bytes.insert(bytes.end(), nops.begin(), nops.end());
      if (lead % 2 == 0) bytes.insert(bytes.end(), {0x70, 0x01});
      const FillerRuns runs(bytes);
      for (std::size_t offset = 0; offset < bytes.size() + 2; ++offset) {
        ASSERT_EQ(runs.run_start(offset), reference(bytes, offset))
            << "lead " << lead << " words " << words << " offset " << offset;
      }
      ++layouts;
    }
  }
  EXPECT_EQ(layouts, 36 * 6);
  const Bytes zeros(4096 + 1, 0x00);
  const FillerRuns all(zeros);
  EXPECT_EQ(all.run_start(4094), 0u);
  EXPECT_EQ(all.run_start(4095), 1u);
}

// The padding before an end, of the end's parity, and the routine end just
// before it, the same when asked again.
TEST(CodeLikelihood, PaddedEndsAreWalkedOnceAndKept) {
  // NOP; MOVEQ #1,D0; RTS; twenty zero words.
  Bytes bytes = {0x4E, 0x71, 0x70, 0x01, 0x4E, 0x75};
  bytes.resize(bytes.size() + 40, 0x00);
  const FillerRuns runs(bytes);
  struct Case {
    std::size_t end;
    std::size_t start;
    bool routine_end;
  } cases[] = {
      {46, 6, true},   // back over all twenty words to the RTS
      {20, 6, true},   // fewer words than a long run
      {45, 7, false},  // odd words stop at the RTS's low byte
      {6, 6, true},    // no padding at all
      {4, 4, false},   // too few bytes before it to hold a routine end
      {2, 0, false},   // the NOP runs to the image start
      {0, 0, false},
      {47, 47, false},  // past the image: nothing to walk
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const FillerRuns::PaddedEnd got = runs.padded_end(bytes, c.end);
      EXPECT_EQ(got.start, c.start) << c.end;
      EXPECT_EQ(got.routine_end, c.routine_end) << c.end;
    }
  }
  // Padding longer than the kept ends can say (126 words) and around it:
  // MOVEQ #1,D0; MOVEQ #2,D1; RTS; 300 NOP words; MOVEQ #1,D0.
  Bytes longer = {0x70, 0x01, 0x72, 0x02, 0x4E, 0x75};
  for (int i = 0; i < 300; ++i) longer.insert(longer.end(), {0x4E, 0x71});
  longer.insert(longer.end(), {0x70, 0x01});
  const FillerRuns long_runs(longer);
  const Case long_cases[] = {
      {606, 6, true},           // the whole run
      {6 + 2 * 126, 6, true},   // the longest a kept end says
      {6 + 2 * 127, 6, true},   // one word more
      {6 + 2 * 200, 6, true},
      {8, 6, true},             // one word
      {608, 608, false},        // right after the last MOVEQ
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : long_cases) {
      const FillerRuns::PaddedEnd got = long_runs.padded_end(longer, c.end);
      EXPECT_EQ(got.start, c.start) << c.end << ", round " << round;
      EXPECT_EQ(got.routine_end, c.routine_end) << c.end << ", round " << round;
    }
  }
}

// The runs only spare the walk back over padding: every range of an image
// with long and short padding at both parities gets the answer it gets
// without them.
TEST(CodeLikelihood, FillerRunsChangeNoAnswer) {
  Bytes bytes = {0x70, 0x01, 0x4E, 0x75};                // MOVEQ #1,D0; RTS
  bytes.resize(bytes.size() + 48, 0x00);                 // 24 zero words
  const Bytes nops = repeated({0x4E, 0x71}, 20);
  bytes.insert(bytes.end(), {0x72, 0x02, 0x4E, 0x75});   // MOVEQ #2,D1; RTS
  bytes.insert(bytes.end(), nops.begin(), nops.end());
  bytes.insert(bytes.end(), {0x70, 0x03, 0x60, 0xFE});   // MOVEQ #3,D0; BRA.S *
  bytes.insert(bytes.end(), {0x4E, 0x71, 0x00, 0x00, 0x4E, 0x71});
  bytes.resize(bytes.size() + 37, 0x00);                 // an odd tail of zeros
  Image image(bytes);
  const CodeSpanView plain = image.view();
  const CodeSpanView fast = with_filler_runs(plain);
  ASSERT_TRUE(fast.filler_runs);
  int likely = 0;
  for (std::uint32_t start = 0; start < bytes.size(); ++start) {
    for (std::uint32_t length = 0; start + length <= bytes.size(); ++length) {
      const bool want = region_is_likely_code(plain, kSpanBase + start, length);
      ASSERT_EQ(region_is_likely_code(fast, kSpanBase + start, length), want)
          << "start " << start << " length " << length;
      likely += want ? 1 : 0;
    }
  }
  // Both answers occur, padded ranges among them.
  EXPECT_TRUE(region_is_likely_code(fast, kSpanBase, 52));
  EXPECT_GT(likely, 100);
  const auto test = region_is_likely_code_at(plain);
  EXPECT_EQ(test(kSpanBase, static_cast<std::uint32_t>(bytes.size())),
            region_is_likely_code(plain, kSpanBase, static_cast<std::uint32_t>(bytes.size())));
}

TEST(CodeLikelihood, ReadsAsCodeOnlyWhatIsNeitherTextNorTable) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool reads;
  } cases[] = {
      {"MOVEQ #1,D0; RTS", {0x70, 0x01, 0x4E, 0x75}, true},
      {"RTS with trailing NOP and zero words", {0x4E, 0x75, 0x4E, 0x71, 0x00, 0x00}, true},
      // MOVE.B D5,(0,A5); RTS decodes, but ESC E clears a VT-52 screen.
      {"ESC E", {0x1B, 0x45, 0x00, 0x00, 0x4E, 0x75}, false},
      {"MOVE.B D4,(0,A6); RTS", {0x1D, 0x44, 0x00, 0x00, 0x4E, 0x75}, true},
      {"no routine end", {0x70, 0x01, 0x72, 0x02}, false},
      {"probable string", {'P', 'r', 'e', 's', 's', ' ', 'a', 'n', 'y', ' ', 'k', 'e', 'y', 0}, false},
      {"small-long table", repeated({0x00, 0x01, 0x23, 0x00}, 4), false},
      {"filler only", {0x4E, 0x71, 0x00, 0x00}, false},
  };
  for (auto& c : cases) {
    Image image(c.bytes);
    EXPECT_EQ(region_reads_as_code(image.view(), kSpanBase, static_cast<std::uint32_t>(c.bytes.size())),
              c.reads)
        << c.what;
  }
  Image image({0x70, 0x01, 0x4E, 0x75});
  EXPECT_FALSE(region_reads_as_code(image.view(), kSpanBase, 1));
  EXPECT_FALSE(region_reads_as_code(image.view(), kSpanBase, 6));
  EXPECT_FALSE(region_reads_as_code(image.view(), kSpanBase - 2, 4));
}

TEST(CodeLikelihood, TableStarts) {
  const Bytes rts = {0x4E, 0x75};
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool table;
  } cases[] = {
      {"ORI.L to D0 shape", {0x00, 0x80, 0x12, 0x34, 0x56, 0x78}, true},
      {"ORI.L to -(A7) shape", {0x00, 0xA7, 0x12, 0x34, 0x56, 0x78}, true},
      {"$00 $A8 is no such shape", join({{0x00, 0xA8, 0x00, 0x00}, rts}), false},
      {"OR.W d16(PC),D0 shape", {0x80, 0x7A, 0x00, 0x10}, true},
      {"OR shape needs four bytes", {0x80, 0x3A}, false},
      {"BTST then BEQ", join({{0x08, 0x00, 0x00, 0x00, 0x67, 0x02}, rts}), false},
      {"BTST then MOVE", join({{0x08, 0x00, 0x00, 0x00, 0x32, 0x00}, rts}), true},
      {"ORI.B #1,D3 twice", join({{0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01}, rts}), true},
      {"ORI.B #1,D3 then #1,D4", join({{0x00, 0x03, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01}, rts}), false},
      {"good code then bad code", {0x70, 0x01, 0x72, 0x02, 0x4A, 0xFC}, true},
      {"routine", {0x70, 0x01, 0x72, 0x02, 0x4E, 0x75}, false},
  };
  for (auto& c : cases) {
    Image image(c.bytes);
    TableStartMemo memo;
    EXPECT_EQ(is_table_start(image.view(), {}, memo, kSpanBase), c.table) << c.what;
  }
}

TEST(CodeLikelihood, TableStartAtRelocationAndBoundaryAndMemo) {
  // MOVEQ #1,D0; MOVEQ #2,D1 | ILLEGAL: a boundary before the bad word
  // ends the long scan with no table.
  Image image({0x70, 0x01, 0x72, 0x02, 0x4A, 0xFC, 0x4E, 0x75});
  const std::vector<std::uint32_t> relocations = {kSpanBase + 6};
  const std::vector<std::uint32_t> boundaries = {kSpanBase + 4};
  TableStartMemo memo;
  EXPECT_FALSE(is_table_start(image.view(), {relocations, boundaries}, memo, kSpanBase));
  EXPECT_TRUE(is_table_start(image.view(), {relocations, boundaries}, memo, kSpanBase + 6));
  // The first answers stand for the rest of the run, although the
  // boundaries and relocations handed in have changed.
  EXPECT_FALSE(is_table_start(image.view(), {}, memo, kSpanBase));
  EXPECT_TRUE(is_table_start(image.view(), {}, memo, kSpanBase + 6));
  TableStartMemo fresh;
  EXPECT_TRUE(is_table_start(image.view(), {}, fresh, kSpanBase));
  EXPECT_FALSE(is_table_start(image.view(), {}, fresh, kSpanBase + 6));
  EXPECT_FALSE(is_table_start(image.view(), {}, fresh, kSpanBase + 8));
  EXPECT_FALSE(is_table_start(image.view(), {}, fresh, kSpanBase - 2));
}

// The long scan keeps what it decoded at each offset for the scans of later
// starts: a memo asked for every start, from the last down, answers as a
// fresh memo per start does, with and without boundaries in the way.
TEST(CodeLikelihood, TableStartScanFactsAreSharedAcrossStarts) {
  Bytes bytes;
  const Bytes parts[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // F-line words: undecodable here
      {0x70, 0x01, 0x72, 0x02},              // MOVEQ #1,D0; MOVEQ #2,D1
      {0x4A, 0xFC},                          // ILLEGAL after good code
      {0x20, 0x3C, 0x12, 0x34, 0x56, 0x78},  // MOVE.L #imm,D0
      {0x60, 0x02},                          // BRA: a flow end
      {0x4E, 0x71, 0x4E, 0x75},              // NOP; RTS
  };
  for (int round = 0; round < 24; ++round) {
    const Bytes& p = parts[(round * 7 + round / 3) % std::size(parts)];
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  Image image(bytes);
  const std::vector<std::uint32_t> boundaries = {kSpanBase + 40, kSpanBase + 90};
  for (const auto& cuts : {std::vector<std::uint32_t>{}, boundaries}) {
    TableStartMemo shared;
    for (std::uint32_t at = kSpanBase + static_cast<std::uint32_t>(bytes.size()); at-- > kSpanBase;) {
      TableStartMemo fresh;
      EXPECT_EQ(is_table_start(image.view(), {{}, cuts}, shared, at),
                is_table_start(image.view(), {{}, cuts}, fresh, at))
          << std::hex << at << " with " << cuts.size() << " boundaries";
    }
  }
}

// The long scan passes a head of undecodable words at once: the 128-step
// budget, boundaries inside the head and a head that runs to the end of the
// image must end the scan where stepping word by word ends it.
TEST(CodeLikelihood, TableStartUndecodableHeads) {
  const auto image_of = [](int words, bool tail) {
    Bytes bytes;
    for (int i = 0; i < words; ++i) bytes.insert(bytes.end(), {0xFF, 0xFF});  // F-line
    if (tail) bytes.insert(bytes.end(), {0x70, 0x01, 0xFF, 0xFF});  // MOVEQ, then bad again
    return bytes;
  };
  struct Case {
    const char* what;
    int head;
    bool tail;
    std::vector<std::uint32_t> boundaries;
    bool table;
  } cases[] = {
      {"short head, then good code, then bad", 3, true, {}, true},
      {"boundary inside the head", 3, true, {kSpanBase + 4}, false},
      {"boundary at an odd offset is never met", 3, true, {kSpanBase + 5}, true},
      {"boundary at the first good word", 3, true, {kSpanBase + 6}, false},
      {"boundary before the start", 3, true, {kSpanBase - 2}, true},
      {"good word at the last step but one", 126, true, {}, true},
      {"good word at the last step", 127, true, {}, false},
      {"head longer than the scan", 200, true, {}, false},
      {"head to the end of the image", 5, false, {}, false},
  };
  for (const auto& c : cases) {
    Image image(image_of(c.head, c.tail));
    TableStartMemo memo;
    EXPECT_EQ(is_table_start(image.view(), {{}, c.boundaries}, memo, kSpanBase), c.table) << c.what;
    // A start inside the head, after the memo has counted the run.
    if (c.head > 1 && c.boundaries.empty()) {
      TableStartMemo fresh;
      EXPECT_EQ(is_table_start(image.view(), {}, memo, kSpanBase + 2),
                is_table_start(image.view(), {}, fresh, kSpanBase + 2))
          << c.what << ", one word in";
    }
  }
}

// The chain answers kept in the memo stand for whole decodes: over real code,
// every start towards every region end answers as a fresh decode does,
// whichever start filled the memo first.
TEST(CodeLikelihood, KeptChainAnswersMatchFreshDecodes) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GT(rom.size(), 0x3000u);
  const std::span<const std::uint8_t> window(rom.data() + 0x2000, 0x800);
  constexpr std::uint32_t kRom = 0xFC2000;
  // Region ends: just past each RTS of the window, and the window end.
  std::vector<std::size_t> ends;
  for (std::size_t i = 2; i + 2 <= window.size() && ends.size() < 12; i += 2) {
    if (window[i - 2] == 0x4E && window[i - 1] == 0x75) ends.push_back(i);
  }
  ends.push_back(window.size());
  ASSERT_GE(ends.size(), 4u);

  for (const bool upward : {true, false}) {
    InsnStartMemo memo;
    std::size_t routines = 0;
    for (std::size_t k = 0; k < window.size(); k += 2) {
      const std::size_t start = upward ? k : window.size() - 2 - k;
      for (const std::size_t end : ends) {
        if (end <= start) continue;
        const auto range = window.subspan(start, end - start);
        const auto address = static_cast<std::uint32_t>(kRom + start);
        const bool fresh = decodes_to_terminator(range, address, m::CpuModel::M68000, m::FpuKind::None);
        const bool kept = decodes_to_terminator(range, address, m::CpuModel::M68000, m::FpuKind::None, &memo);
        ASSERT_EQ(kept, fresh) << std::hex << address << " to " << kRom + end;
        routines += fresh ? 1 : 0;
      }
    }
    // Real code: some starts do reach an end cleanly, most do not.
    EXPECT_GT(routines, 0u);
  }
}

// The search over many ends answers as asking each end in turn would, from
// starts of both parities over real code, a long small-long table, padding,
// text, a bit test nothing reads and a refused instruction pair, with ends
// near and far, of both parities, after returns, inside padding and inside
// the table.
// A start whose first instruction is junk reads as code for no length,
// though a routine follows it at once and its ranges reach that routine's
// return; the routine itself, one word on, still reads as code. Asked on a
// fresh memo (no scan facts made yet) and on one whose facts the routine's
// map has filled.
TEST(CodeLikelihood, AJunkFirstInstructionReadsAsCodeForNoLength) {
  Bytes bytes = {0xFF, 0xFF};  // an F-line word
  const Bytes routine = {0x48, 0xE7, 0x10, 0x10, 0x70, 0x01, 0x4C, 0xDF, 0x08, 0x08, 0x4E, 0x75};
  bytes.insert(bytes.end(), routine.begin(), routine.end());
  bytes.resize(bytes.size() + 40, 0x00);
  bytes.insert(bytes.end(), routine.begin(), routine.end());
  const std::uint32_t junk = kSpanBase;
  const std::uint32_t start = kSpanBase + 2;
  const std::uint32_t image_end = kSpanBase + static_cast<std::uint32_t>(bytes.size());
  const std::uint32_t first_return = start + static_cast<std::uint32_t>(routine.size());
  std::vector<std::uint32_t> ends;
  for (std::uint32_t e = start + 2; e <= image_end; e += 2) ends.push_back(e);
  for (const bool routine_first : {false, true}) {
    Image image(bytes);
    const CodeSpanView view = with_filler_runs(image.view());
    if (routine_first) {
      EXPECT_EQ(first_likely_code_end(view, start, ends), first_return);
    }
    ASSERT_TRUE(InsnScanFacts(bytes, junk, m::CpuModel::M68000, m::FpuKind::None, &image.memo).junk_at(0))
        << "the fixture starts with junk";
    for (std::uint32_t e = junk + 2; e <= image_end; ++e) {
      EXPECT_FALSE(region_is_likely_code(view, junk, e - junk)) << std::hex << e;
    }
    EXPECT_EQ(first_likely_code_end(view, junk, ends), std::nullopt);
    EXPECT_TRUE(region_is_likely_code(view, start, first_return - start));
    EXPECT_EQ(first_likely_code_end(view, start, ends), first_return);
  }
}

// The exception stubs of EmuTOS 1.92 and their handler (etos192uk.img,
// $FC0344-$FC0411): 62 BSR.S to $FC03C4, whose bytes read "a~a|azax...",
// then the handler up to its JMP. The stubs are code at every length and
// from every stub, and so is the whole; with one displacement changed the
// same letters are text again.
TEST(CodeLikelihood, ExceptionStubsAreCodeThoughTheyReadAsLetters) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GT(rom.size(), 0x412u);
  constexpr std::uint32_t kStubs = 0xFC0344;
  constexpr std::uint32_t kHandlerEnd = 0xFC0412;
  const Bytes cut(rom.begin() + 0x344, rom.begin() + 0x412);
  ASSERT_EQ(cut[0], 0x61);
  ASSERT_EQ(cut[1], 0x7E);
  Bytes retargeted = cut;
  retargeted[9] = 0x78;  // the stub at $FC0348 aims one word further
  struct Case {
    const char* what;
    const Bytes* bytes;
    std::uint32_t start, end;
    bool likely;
  } cases[] = {
      {"stubs and handler", &cut, kStubs, kHandlerEnd, true},
      {"the stubs alone", &cut, kStubs, 0xFC03C0, true},
      {"two stubs from the label at $FC0348", &cut, 0xFC0348, 0xFC034C, true},
      {"the last eight stubs and the handler", &cut, 0xFC03B0, kHandlerEnd, true},
      {"one target off: the text stays text", &retargeted, kStubs, 0xFC03C0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InsnStartMemo memo;
    const CodeSpanView view =
        with_filler_runs(CodeSpanView{kStubs, *c.bytes, &memo, m::CpuModel::M68000, m::FpuKind::None});
    EXPECT_EQ(region_is_likely_code(view, c.start, c.end - c.start), c.likely);
    // The search over ends says the same as the direct test.
    std::vector<std::uint32_t> ends;
    for (std::uint32_t e = c.start + 40; e <= kHandlerEnd; e += 2) ends.push_back(e);
    std::optional<std::uint32_t> first;
    for (const std::uint32_t e : ends) {
      if (region_is_likely_code(view, c.start, e - c.start)) {
        first = e;
        break;
      }
    }
    EXPECT_EQ(first_likely_code_end(view, c.start, ends), first);
  }
}

TEST(CodeLikelihood, FirstLikelyCodeEndAsksAsEachEndWould) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GT(rom.size(), 0x9400u);
  Bytes bytes(rom.begin() + 0x2000, rom.begin() + 0x4800);
  const std::size_t table_at = bytes.size();
  for (int i = 0; i < 0x480; ++i) bytes.insert(bytes.end(), {0x00, 0x02, 0x31, 0x00});
  bytes.resize(bytes.size() + 0x80, 0x00);
  const Bytes nops = repeated({0x4E, 0x71}, 40);
  bytes.insert(bytes.end(), {0x70, 0x01, 0x4E, 0x75});  // MOVEQ #1,D0; RTS
  bytes.insert(bytes.end(), nops.begin(), nops.end());
  for (const char c : std::string_view("Press any key to go on\r\n")) bytes.push_back(static_cast<std::uint8_t>(c));
  bytes.insert(bytes.end(), {0x00, 0x00});
  // BTST #0,D0; RTS: the return follows a test nothing reads.
  bytes.insert(bytes.end(), {0x08, 0x00, 0x00, 0x00, 0x4E, 0x75});
  // ORI.B #1,D3 twice: refused; then code again.
  bytes.insert(bytes.end(), {0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x4E, 0x75});
  bytes.insert(bytes.end(), rom.begin() + 0x8000, rom.begin() + 0x9000);
  bytes.resize(bytes.size() + 0x41, 0x00);  // an odd tail of zeros

  std::vector<std::uint32_t> ends;
  for (std::size_t i = 2; i <= bytes.size(); ++i) {
    const bool after_rts = i % 2 == 0 && bytes[i - 2] == 0x4E && bytes[i - 1] == 0x75;
    if (after_rts || i % 61 == 0 || i % 97 == 0 || i == bytes.size()) {
      ends.push_back(kSpanBase + static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::uint32_t> starts;
  for (std::uint32_t s = 0; s + 2 < bytes.size(); s += 46) starts.push_back(kSpanBase + s);
  for (const std::size_t s : {table_at, table_at + 1, table_at + 0x1000, table_at + 0x1210}) {
    starts.push_back(kSpanBase + static_cast<std::uint32_t>(s));
  }
  for (std::uint32_t s = 1; s < 0x400; s += 86) starts.push_back(kSpanBase + s);  // odd starts

  Image asked(bytes);
  Image searched(bytes);
  const CodeSpanView ask_view = asked.view();
  const CodeSpanView search_view = with_filler_runs(searched.view());
  Image closure_image(bytes);
  const auto closure = first_likely_code_end_at(closure_image.view());
  int hits = 0;
  int misses = 0;
  const auto compare = [&](std::uint32_t start, std::span<const std::uint32_t> tail) {
    std::optional<std::uint32_t> want;
    for (const std::uint32_t e : tail) {
      if (region_is_likely_code(ask_view, start, e - start)) {
        want = e;
        break;
      }
    }
    EXPECT_EQ(first_likely_code_end(search_view, start, tail), want) << std::hex << start;
    // The closure, with the filler runs of its own image.
    EXPECT_EQ(closure(start, tail), want) << std::hex << start;
    (want ? hits : misses) += 1;
  };
  for (const bool upward : {true, false}) {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::uint32_t start = starts[upward ? k : starts.size() - 1 - k];
      const auto from = std::upper_bound(ends.begin(), ends.end(), start);
      compare(start, std::span(from, ends.end()));
      // Only the far ends, which the near ones would otherwise decide.
      const auto far = std::lower_bound(from, ends.end(), start + 0x1100);
      compare(start, std::span(far, ends.end()));
      // Only the ends that follow a return, odd and even lengths apart.
      std::vector<std::uint32_t> odd_or_rts;
      for (auto it = from; it != ends.end(); ++it) {
        if ((*it - start) % 2 != 0 || bytes[*it - kSpanBase - 1] == 0x75) odd_or_rts.push_back(*it);
      }
      compare(start, odd_or_rts);
    }
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 20);
  // No memo, an empty list, and ends past the image give nothing.
  CodeSpanView no_memo = search_view;
  no_memo.insn_start_memo = nullptr;
  EXPECT_EQ(first_likely_code_end(no_memo, kSpanBase, ends), std::nullopt);
  EXPECT_EQ(first_likely_code_end(search_view, kSpanBase, {}), std::nullopt);
  const std::uint32_t past[] = {kSpanBase + static_cast<std::uint32_t>(bytes.size()) + 2};
  EXPECT_EQ(first_likely_code_end(search_view, kSpanBase, past), std::nullopt);
  const auto search = first_likely_code_end_at(asked.view());
  EXPECT_EQ(search(kSpanBase, ends), first_likely_code_end(search_view, kSpanBase, ends));

  // Padding from far ends back to just past the start: the word before the
  // start (a BRA.W opcode) makes no routine end of the first word, and the
  // chain that the zero words refuse answers no far end.
  Bytes padded = {0x60, 0x00, 0x70, 0x01};  // BRA.W opcode word; MOVEQ #1,D0
  padded.resize(padded.size() + 64, 0x00);
  Image padded_image(padded);
  const auto padded_search = first_likely_code_end_at(padded_image.view());
  for (const std::uint32_t length : {34u, 40u, 41u, 60u}) {
    const std::uint32_t end[] = {kSpanBase + 2 + length};
    EXPECT_FALSE(region_is_likely_code(padded_image.view(), kSpanBase + 2, length)) << length;
    EXPECT_EQ(padded_search(kSpanBase + 2, end), std::nullopt) << length;
  }
}

}  // namespace
}  // namespace zuviz
