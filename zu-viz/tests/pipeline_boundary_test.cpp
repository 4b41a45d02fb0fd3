#include <gtest/gtest.h>

#include "vq/testing/support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alloc_failure.hpp"
#include "input/decode_front.hpp"
#include "classify/boundary_scans.hpp"
#include "classify/shapes.hpp"
#include "classify/strings.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr auto kCpu = m::CpuModel::M68000;
constexpr auto kFpu = m::FpuKind::None;

using vq::testing::words;

std::vector<std::uint8_t> repeat_word(std::uint16_t w, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
  }
  return out;
}

InsnStartMap starts_of(const std::vector<std::uint8_t>& b) {
  return scan_insn_starts(b, 0x10000, kCpu, kFpu, false);
}

std::vector<std::size_t> set_bits(const InsnStartMap& map) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < map.extent; ++k)
    if (map.is_start(k)) out.push_back(k);
  return out;
}

// The text-start table marks an offset as VT-52 text exactly where the
// parse from that offset succeeds: escape runs that end in a NUL, run into
// an invalid piece, run off the end, or hold a cursor position cut short.
TEST(TextStartsTable, Vt52BitsAnswerAsTheParse) {
  static constexpr char kText[] =
      "\x1b" "EHello\0" "\x1b" "Y!!\x1b" "pInverse\x1b" "q\0"
      "plain\x1b" "\x01" "bad\0" "\x1b" "Y!" "\x1b" "\x1b" "A\x1b" "B\x1b" "C\x1b" "D"
      "\0\x1b" "K\r\n\x1b" "j\x1b" "k\x1b";
  const std::string_view text(kText, sizeof kText - 1);  // its NULs count
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  constexpr std::uint32_t kAt = 0x1000;
  const auto table = make_text_starts_table(kAt, bytes);
  ASSERT_EQ(table->size, bytes.size());
  int texts = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const bool bit = ((table->vt52[k / 64] >> (k % 64)) & 1u) != 0;
    const bool parses = match_vt52_at(kAt, bytes, kAt + static_cast<std::uint32_t>(k)).has_value();
    EXPECT_EQ(bit, parses) << "offset " << k;
    texts += parses ? 1 : 0;
  }
  EXPECT_GE(texts, 5) << "the fixture holds escape text";
}

TEST(BoundaryScanStarts, TinyRangesHaveOnlyTheFirstBoundary) {
  for (std::size_t len : {0u, 1u}) {
    std::vector<std::uint8_t> b(len, 0x4E);
    const auto map = starts_of(b);
    EXPECT_EQ(set_bits(map), std::vector<std::size_t>{0}) << len;
    EXPECT_EQ(map.has_terminator, 0u);
    EXPECT_EQ(range_code_verdict(map, b, 0, kCpu, kFpu), 0) << len;
    EXPECT_FALSE(looks_like_routine(b, 0, kCpu, kFpu)) << len;
  }
}

struct TerminatorCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool recorded;
  std::uint32_t start;
  std::uint32_t end;
};

TEST(BoundaryScanStarts, RecordsTheFirstCleanTerminator) {
  const std::vector<TerminatorCase> cases = {
      {"clr then trap #1", words({0x4267, 0x4E41}), true, 2, 4},
      {"move #$4C then trap #1", words({0x3F3C, 0x004C, 0x4E41}), true, 4, 6},
      {"move #$3D then trap #1", words({0x3F3C, 0x003D, 0x4E41}), false, 0, 0},
      {"btst then rts", words({0x0800, 0x0003, 0x4E75}), false, 0, 0},
      {"btst, beq, rts", words({0x0800, 0x0003, 0x6702, 0x4E75}), true, 6, 8},
      {"two returns keep the first", words({0x4E71, 0x4E75, 0x4E75}), true, 2, 4},
  };
  for (const auto& c : cases) {
    const auto map = starts_of(c.bytes);
    EXPECT_EQ(map.has_terminator, c.recorded ? 1u : 0u) << c.name;
    if (c.recorded) {
      EXPECT_EQ(map.terminator_start, c.start) << c.name;
      EXPECT_EQ(map.terminator_end, c.end) << c.name;
    }
  }
}

TEST(BoundaryScanStarts, RepeatedTestPatternsStopTheScan) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> bits;
  };
  const std::vector<Case> cases = {
      {"two btst", words({0x0800, 0x0003, 0x0800, 0x0003, 0x4E75}), {0, 4}},
      {"andi #1,d0 twice", words({0x0240, 0x0001, 0x0240, 0x0001, 0x4E75}), {0, 4}},
      {"andi #1,d0 then d1", words({0x0240, 0x0001, 0x0241, 0x0001, 0x4E75}), {0, 4, 8, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(set_bits(starts_of(c.bytes)), c.bits) << c.name;
}

TEST(BoundaryScanStarts, LongRangesStopAtTheLimitWithSlack) {
  const auto nops = repeat_word(0x4E71, 2600);  // 5200 bytes
  const auto map = starts_of(nops);
  EXPECT_EQ(map.extent, (4096u / 64 + 2) * 64);
  EXPECT_EQ(map.last_start, 4096u);
  EXPECT_TRUE(map.is_start(4096));
  EXPECT_FALSE(map.is_start(4098));
  for (std::size_t k = 4096 + 1; k < map.extent; ++k) EXPECT_FALSE(map.is_start(k)) << k;
  EXPECT_FALSE(map.is_start(4096 + 128));
}

TEST(BoundaryScanStarts, KeepsTheBitsUpToTheLastBoundaryOnly) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t last;
    std::size_t words;
  };
  auto stopped = repeat_word(0x4E71, 100);  // 200 bytes of NOPs, then bad code
  const auto bad = words({0xFFFF, 0x4E75});
  stopped.insert(stopped.end(), bad.begin(), bad.end());
  const std::vector<Case> cases = {
      {"stops at once", words({0xFFFF, 0x4E75}), 0, 1},
      {"stops after 100 NOPs", stopped, 200, 2},
      {"runs to the limit", repeat_word(0x4E71, 2600), 4096, 33},
  };
  for (const auto& c : cases) {
    const auto map = starts_of(c.bytes);
    EXPECT_EQ(map.last_start, c.last) << c.name;
    EXPECT_EQ(map.starts.size(), c.words) << c.name;
    EXPECT_EQ(map.extent, (std::min<std::size_t>(c.bytes.size(), 4096) / 64 + 2) * 64) << c.name;
    EXPECT_TRUE(map.is_start(c.last)) << c.name;
    EXPECT_FALSE(map.is_start(c.last + 1)) << c.name;
    EXPECT_FALSE(map.is_start(c.last + 2)) << c.name;
  }
}

TEST(BoundaryEndsWithFlowTerminator, MatchesTheLastInstructionEncodings) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"rts", words({0x4E75}), true},
      {"rte", words({0x4E73}), true},
      {"rtr", words({0x4E77}), true},
      {"jmp (a3)", words({0x4ED3}), true},
      {"bra.s", words({0x6002}), true},
      {"bra.w opcode alone", words({0x4E71, 0x6000}), false},
      {"bra.l opcode alone", words({0x4E71, 0x60FF}), false},
      {"bra.w", words({0x6000, 0x0010}), true},
      {"clr.w -(sp) trap #1", words({0x4267, 0x4E41}), true},
      {"move.w #$4C,-(sp) trap #1", words({0x3F3C, 0x004C, 0x4E41}), true},
      {"move.w #$3D,-(sp) trap #1", words({0x3F3C, 0x003D, 0x4E41}), false},
      {"jmp abs.l 0", words({0x4EF9, 0x0000, 0x0000}), false},
      {"jmp abs.l", words({0x4EF9, 0x0001, 0x0000}), true},
      {"jmp d16(pc)", words({0x4EFA, 0x0010}), true},
      {"rtd", words({0x4E74, 0x0004}), true},
      {"bra.l", words({0x60FF, 0x0000, 0x0010}), true},
      {"nop", words({0x4E71}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ends_with_flow_terminator(c.bytes, c.bytes.size()), c.expected) << c.name;
  }
  const auto rts = words({0x4E75});
  EXPECT_FALSE(ends_with_flow_terminator(rts, 1));
  EXPECT_FALSE(ends_with_flow_terminator(rts, 0));
  EXPECT_FALSE(ends_with_flow_terminator(rts, 4)) << "end beyond the bytes";
}

TEST(BoundaryRoutineTests, DecodeToTheTerminator) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool to_terminator;
    bool routine;
  };
  const std::vector<Case> cases = {
      {"moveq, rts", words({0x7001, 0x4E75}), true, true},
      {"rts then padding", words({0x7001, 0x4E75, 0x4E71, 0x0000}), true, true},
      {"btst then rts", words({0x0800, 0x0003, 0x4E75}), false, false},
      {"btst, beq, rts", words({0x0800, 0x0003, 0x6702, 0x4E75}), true, true},
      {"only filler", words({0x4E71, 0x4E71}), false, false},
      {"falls into a branch", words({0x7001, 0x6002, 0x4E71, 0x4E71, 0x7002}), false, true},
      {"misaligned terminator", words({0x2039, 0x4E75}), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodes_to_terminator(c.bytes, 0x10000, kCpu, kFpu), c.to_terminator) << c.name;
    EXPECT_EQ(looks_like_routine(c.bytes, 0x10000, kCpu, kFpu), c.routine) << c.name;
  }
}

TEST(BoundaryScanCodeRun, EndsAndLimits) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    CodeRun expected;
  };
  const std::vector<Case> cases = {
      {"5000 bytes of nops", repeat_word(0x4E71, 2500), {4096, CodeRunEnd::Stopped}},
      {"rts", words({0x7001, 0x4E75}), {4, CodeRunEnd::Return}},
      {"btst hides rts", words({0x0800, 0x0003, 0x4E75, 0x6702, 0x4E75}), {10, CodeRunEnd::Return}},
      {"pterm0", words({0x4267, 0x4E41, 0x4E71}), {4, CodeRunEnd::FlowEnd}},
      {"one byte", {0x4E}, {0, CodeRunEnd::Stopped}},
      {"runs out", words({0x7001, 0x7002}), {4, CodeRunEnd::Stopped}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_code_run(c.bytes, 0x10000, kCpu, kFpu), c.expected) << c.name;
  // RTD exists from the 68010 on; it returns, but it is not one of the plain returns.
  const auto rtd = words({0x7001, 0x4E74, 0x0004});
  EXPECT_EQ(scan_code_run(rtd, 0x10000, m::CpuModel::M68020, kFpu), (CodeRun{6, CodeRunEnd::FlowEnd}));
}

TEST(BoundaryScanCodeRun, PaddingAfterTheRun) {
  const auto padded = words({0x7001, 0x4E75, 0x4E71, 0x0000, 0x2F00});
  EXPECT_EQ(scan_code_then_padding(padded, 0, kCpu, kFpu), std::optional<std::size_t>{8});
  const auto to_end = words({0x4E75, 0x0000});
  EXPECT_EQ(scan_code_then_padding(to_end, 0, kCpu, kFpu), std::optional<std::size_t>{4});
  EXPECT_EQ(scan_code_then_padding(repeat_word(0x4E71, 4), 0, kCpu, kFpu), std::nullopt);
}

TEST(BoundaryShortRuns, ShortInstructionRuns) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"four zero bytes", {0, 0, 0, 0}, true},
      {"empty", {}, false},
      {"two one-word moves", words({0x7001, 0x7202}), true},
      {"a single one-word insn", words({0x7001}), false},
      {"with a branch", words({0x7001, 0x6002}), false},
      {"a long insn", words({0x7001, 0x303C, 0x0001}), false},
      {"runs past the end", words({0x7001, 0x303C}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_short_insn_run(c.bytes, 0, kCpu, kFpu), c.expected) << c.name;
}

TEST(BoundaryA6Stub, CallThroughA6) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool expected;
  };
  std::vector<std::uint8_t> too_long = repeat_word(0x7001, 127);
  const auto jsr = words({0x4EAE, 0xFFC4});
  too_long.insert(too_long.end(), jsr.begin(), jsr.end());
  std::vector<std::uint8_t> longest = repeat_word(0x7001, 126);
  longest.insert(longest.end(), jsr.begin(), jsr.end());
  const std::vector<Case> cases = {
      {"moveq; jsr -60(a6)", words({0x7001, 0x4EAE, 0xFFC4}), true},
      {"jsr alone", words({0x4EAE, 0xFFC4}), false},
      {"positive displacement", words({0x7001, 0x4EAE, 0x0010}), false},
      {"other register", words({0x7001, 0x4EAD, 0xFFC4}), false},
      {"odd length", {0x70, 0x01, 0x4E, 0xAE, 0xFF, 0xC4, 0x00}, false},
      {"258 bytes", too_long, false},
      {"256 bytes", longest, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_gfa_call_stub(c.bytes, 0, kCpu, kFpu), c.expected) << c.name;
}

TEST(BoundaryVerdict, ReadsTheMap) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t range;  // the range handed to the verdict (a prefix)
    std::uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"terminator inside", words({0x7001, 0x4E75, 0x4E71}), 6, 1},
      {"range ends on a boundary", words({0x7001, 0x7002, 0x4E75}), 4, 0},
      {"insn across the end", words({0x7001, 0x303C, 0x0001, 0x4E75}), 4, 2},
      {"breaks before the end", words({0x7001, 0xFFFF, 0x4E75}), 6, 0},
  };
  for (const auto& c : cases) {
    const auto map = starts_of(c.bytes);
    std::span<const std::uint8_t> range(c.bytes.data(), c.range);
    EXPECT_EQ(range_code_verdict(map, range, 0x10000, kCpu, kFpu), c.expected) << c.name;
  }
}

// Read off the map or decoded, the routine tests answer alike for every range
// from every start: the map's path is the decode's path.
TEST(BoundaryMemo, MapAnswersTheRoutineTestsAsTheDecodeDoes) {
  struct Image {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> lengths;  // empty: every length
  };
  auto beyond = repeat_word(0x4E71, 2100);  // past the scan limit
  const auto tail = words({0x7001, 0x4E75, 0x0000});
  beyond.insert(beyond.end(), tail.begin(), tail.end());
  const std::vector<Image> images = {
      {"unread and read bit tests, padding",
       words({0x7001, 0x0800, 0x0003, 0x4E75, 0x0800, 0x0003, 0x6702, 0x4E75, 0x4E71, 0x0000}), {}},
      {"immediate cut by the range, bad word",
       words({0x303C, 0x0001, 0x4E75, 0xFFFF, 0x7001, 0x4E75, 0x0000, 0x0000}), {}},
      {"jumps and a terminate call",
       words({0x4EB9, 0x0001, 0x0000, 0x60FE, 0x4EF9, 0x0000, 0x1000, 0x3F3C, 0x004C, 0x4E41}), {}},
      {"a logic immediate repeated", words({0x0240, 0x0001, 0x0240, 0x0001, 0x4E75}), {}},
      {"a routine end past the scan limit", beyond, {2, 4094, 4096, 4098, 4100, 4200, 4202, 4204, 4206}},
  };
  int routines = 0;
  int others = 0;
  for (const auto& image : images) {
    const std::size_t starts = image.lengths.empty() ? image.bytes.size() : 2;
    for (std::size_t start = 0; start < starts; ++start) {
      const auto rest = std::span<const std::uint8_t>(image.bytes).subspan(start);
      const auto address = static_cast<std::uint32_t>(0x10000 + start);
      const auto map = scan_insn_starts(rest, address, kCpu, kFpu, false);
      std::vector<std::size_t> lengths = image.lengths;
      if (lengths.empty()) {
        for (std::size_t n = 0; n <= rest.size(); ++n) lengths.push_back(n);
      }
      for (const std::size_t length : lengths) {
        if (length > rest.size()) continue;
        const auto range = rest.first(length);
        const bool routine = looks_like_routine(range, address, kCpu, kFpu);
        EXPECT_EQ(looks_like_routine(range, address, kCpu, kFpu, nullptr, &map), routine)
            << image.name << ", start " << start << ", length " << length;
        EXPECT_EQ(decodes_to_terminator(range, address, kCpu, kFpu, nullptr, &map),
                  decodes_to_terminator(range, address, kCpu, kFpu))
            << image.name << ", start " << start << ", length " << length;
        ++(routine ? routines : others);
      }
    }
  }
  EXPECT_GT(routines, 20);
  EXPECT_GT(others, 20);
}

void expect_same_map(const InsnStartMap& got, const InsnStartMap& want, const std::string& where) {
  EXPECT_EQ(got.starts, want.starts) << where;
  EXPECT_EQ(got.extent, want.extent) << where;
  EXPECT_EQ(got.has_terminator, want.has_terminator) << where;
  EXPECT_EQ(got.terminator_start, want.terminator_start) << where;
  EXPECT_EQ(got.terminator_end, want.terminator_end) << where;
  EXPECT_EQ(got.last_start, want.last_start) << where;
  EXPECT_EQ(got.starts_text, want.starts_text) << where;
  EXPECT_EQ(got.refused_at_last, want.refused_at_last) << where;
  EXPECT_EQ(got.pending_tests, want.pending_tests) << where;
  EXPECT_EQ(got.final_state.gemdos_fn_known, want.final_state.gemdos_fn_known) << where;
  if (want.final_state.gemdos_fn_known) {
    EXPECT_EQ(got.final_state.gemdos_fn, want.final_state.gemdos_fn) << where;
  }
  EXPECT_EQ(got.final_state.last_imm_class, want.final_state.last_imm_class) << where;
  if (want.final_state.last_imm_class) {
    EXPECT_EQ(got.final_state.last_imm_reg, want.final_state.last_imm_reg) << where;
  }
  EXPECT_EQ(got.final_state.btst_pending, want.final_state.btst_pending) << where;
}

// The memoised scans read each instruction once from the memo's scan facts;
// their maps, and the range verdicts read off them, are those of the plain
// decode from every start, odd ones too.
TEST(BoundaryMemo, ScanFactsAnswerAsTheDecodeDoes) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GE(rom.size(), 6144u);
  struct Image {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Image> images = {
      {"bit tests, a terminate call, padding",
       words({0x7001, 0x0800, 0x0003, 0x4E75, 0x0800, 0x0003, 0x6702, 0x3F3C, 0x004C, 0x4E41,
              0x4267, 0x4E41, 0x4E71, 0x0000})},
      {"logic immediates on registers and memory",
       words({0x0240, 0x0001, 0x0241, 0x0001, 0x0040, 0x0001, 0x0240, 0x0001, 0x0250, 0x0001,
              0x0A40, 0x0001, 0x0A40, 0x0001, 0x4E75})},
      {"immediates, a bad word, moves to the stack",
       words({0x303C, 0x0001, 0x4E75, 0xFFFF, 0x3F3C, 0x0031, 0x4E41, 0x2F3C, 0x0000, 0x004C,
              0x4E41, 0x42A7, 0x4E41, 0x4E75})},
      {"EmuTOS code", std::vector<std::uint8_t>(rom.begin() + 4096, rom.begin() + 6144)},
  };
  int verdicts = 0;
  for (const auto& image : images) {
    const std::span<const std::uint8_t> section(image.bytes);
    const std::uint32_t base = 0x10000;
    InsnStartMemo memo;
    for (std::size_t start = 0; start < section.size(); ++start) {
      const auto address = static_cast<std::uint32_t>(base + start);
      const std::string where = std::string(image.name) + ", start " + std::to_string(start);
      const auto map = cached_insn_start_map(memo, {base, section}, address, kCpu, kFpu);
      const auto rest = section.subspan(start);
      const auto plain =
          scan_insn_starts(rest, address, kCpu, kFpu, is_text_at(base, section, address));
      expect_same_map(*map, plain, where);
      for (const std::size_t length : {std::size_t{2}, std::size_t{5}, std::size_t{8},
                                       std::size_t{14}, std::size_t{40}, rest.size()}) {
        if (length > rest.size()) continue;
        const auto range = rest.first(length);
        const auto want = range_code_verdict(plain, range, address, kCpu, kFpu);
        EXPECT_EQ(range_code_verdict(*map, range, address, kCpu, kFpu), want)
            << where << ", length " << length;
        // The last instruction read off the scan facts, where the range
        // holds all of it, and decoded from the range where it cuts it.
        EXPECT_EQ(range_code_verdict(*map, range, address, kCpu, kFpu, &memo), want)
            << where << ", length " << length << ", with the memo";
        ++verdicts;
      }
    }
  }
  EXPECT_GT(verdicts, 5000);
}

// A scan that meets the path of the thread's map before takes the rest of
// that map: whatever the order of the asks and whatever the earlier map saw
// (a routine end before the meeting point, a bit test still pending there, a
// TRAP, a refusal, the section end, or its own limit, short of this scan's),
// the map is the one a fresh scan gives. The parameter is how much of
// EmuTOS's code the sweep reads: all of it once, in the optimised stage, and
// a quarter under the sanitizers.
class BoundaryMemoPaths : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BoundaryMemoPaths, AScanTakingTheLastMapsPathAnswersAsAFreshScan) {
  const std::size_t rom_code = GetParam();
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  ASSERT_GE(rom.size(), 4096u + rom_code);
  struct Image {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Image> images = {
      {"a routine end, then code",
       words({0x7001, 0x4E75, 0x7002, 0x7203, 0xD081, 0x4E71, 0x7004, 0x4E75, 0x7005, 0x6002})},
      {"bit tests pending where the paths meet",
       words({0x0800, 0x0003, 0x7001, 0x7202, 0x0800, 0x0004, 0x6702, 0x7003, 0x4E75})},
      {"a terminate call behind pushes",
       words({0x3F3C, 0x004C, 0x4E41, 0x4E41, 0x7001, 0x4267, 0x4E41, 0x7002, 0x4E75})},
      {"a repeated logical immediate and a bad word",
       words({0x7001, 0x0240, 0x0001, 0x0240, 0x0001, 0x7002, 0xFFFF, 0x7003, 0x4E75})},
      {"an instruction cut by the section end",
       words({0x7001, 0x7002, 0x7003, 0x7004, 0x2F3C, 0x0001})},
      {"EmuTOS code", std::vector<std::uint8_t>(rom.begin() + 4096, rom.begin() + 4096 + static_cast<std::ptrdiff_t>(rom_code))},
      // Every scan runs to its limit, a word further than the one before.
      {"plain code past the scan limit", repeat_word(0xD081, 3000)},
  };
  struct Order {
    const char* name;
    std::size_t first;
    std::size_t stride;
  };
  // Neighbours one after another (the walks' order), further apart, and odd
  // starts, whose scans decode and take nothing.
  const Order orders[] = {{"every word", 0, 2}, {"every sixth byte", 0, 6}, {"odd starts", 1, 2}};
  for (const std::uint64_t limit : {kInsnStartMemoDefaultLimit, std::uint64_t{0}}) {
    for (const auto& image : images) {
      const std::span<const std::uint8_t> section(image.bytes);
      const std::uint32_t base = 0x10000;
      std::uint64_t shared = 0;
      for (const auto& order : orders) {
        InsnStartMemo memo(limit);
        for (std::size_t start = order.first; start < section.size(); start += order.stride) {
          const auto address = static_cast<std::uint32_t>(base + start);
          const auto map = cached_insn_start_map(memo, {base, section}, address, kCpu, kFpu);
          expect_same_map(*map,
                          scan_insn_starts(section.subspan(start), address, kCpu, kFpu,
                                           is_text_at(base, section, address)),
                          std::string(image.name) + ", " + order.name + ", start " +
                              std::to_string(start) + ", limit " + std::to_string(limit));
        }
        shared += memo.shared_scans();
      }
      // The paths of neighbouring starts meet in every one of these images.
      EXPECT_GT(shared, 0u) << image.name << ", limit " << limit;
    }
  }
}

std::string emutos_code_bytes_name(const ::testing::TestParamInfo<std::size_t>& param_info) {
  return "EmuTOS_bytes_" + std::to_string(param_info.param);
}

INSTANTIATE_TEST_SUITE_P(Whole, BoundaryMemoPaths, ::testing::Values(std::size_t{12288}), emutos_code_bytes_name);
INSTANTIATE_TEST_SUITE_P(Quick, BoundaryMemoPaths, ::testing::Values(std::size_t{3072}), emutos_code_bytes_name);

// The scan-facts words as a scan reads them: the step a decode of the same
// bytes gives, with its state after, or the stop.
struct FactsStep {
  bool stops = false;
  std::size_t step = 0;
  InsnScanState state;
};

FactsStep decoded_step(std::span<const std::uint8_t> bytes, std::uint32_t address,
                       InsnScanState state) {
  const auto insn = decode_insn_at(bytes, address, kCpu, kFpu);
  FactsStep out;
  out.stops = is_junk_insn(insn) || !accept_scanned_insn(state, insn);
  out.step = insn.length < 3 ? 2 : insn.length;
  out.state = state;
  return out;
}

void expect_step_as_decoded(const InsnScanFacts& reader, std::size_t offset, InsnScanState state,
                            const std::string& where) {
  const auto rest = reader.bytes().subspan(offset);
  const FactsStep want = decoded_step(rest, reader.address() + static_cast<std::uint32_t>(offset), state);
  std::size_t step = 0;
  const bool went = reader.step_at(state, offset, step);
  ASSERT_EQ(!went, want.stops) << where;
  EXPECT_EQ(reader.junk_at(offset), is_junk_insn(decode_insn_at(rest, reader.address() + static_cast<std::uint32_t>(offset), kCpu, kFpu))) << where;
  if (!went) return;
  EXPECT_EQ(step, want.step) << where;
  EXPECT_EQ(state.gemdos_fn_known, want.state.gemdos_fn_known) << where;
  if (want.state.gemdos_fn_known) {
    EXPECT_EQ(state.gemdos_fn, want.state.gemdos_fn) << where;
  }
  EXPECT_EQ(state.last_imm_class, want.state.last_imm_class) << where;
  EXPECT_EQ(state.btst_pending, want.state.btst_pending) << where;
}

// A scan-facts table of `section` at `base`, as the memo makes it with the
// first map of a section.
void give_facts_table(InsnStartMemo& memo, std::span<const std::uint8_t> section, std::uint32_t base) {
  memo.scan_facts = std::make_shared<InsnStartMemo::ScanFactsTable>(InsnStartMemo::ScanFactsTable{
      section.data(), section.size(), base, kCpu, kFpu,
      std::make_unique<std::atomic<std::uint32_t>[]>(section.size() / 2 + 1)});
}

// Every first word, followed by extension words and far from the section's
// end: read off the table, each answers as its decode (its step, junk,
// effect on the state, and the code run from it); the same word cut short
// by the range (fewer bytes than the longest instruction left, the section
// going on) answers as the decode of the cut bytes, not as the table's word.
TEST(BoundaryScanFacts, EveryFirstWordReadsAsItsDecode) {
  constexpr std::size_t kBlock = 24;
  const auto tail = words({0x0004, 0x4E75, 0x1234, 0x0008, 0x4E71, 0x0000, 0x4E75, 0x0100, 0x4E75, 0x0002, 0x0000});
  std::vector<std::uint8_t> section;
  section.reserve(0x10000 * kBlock);
  for (std::uint32_t w = 0; w < 0x10000; ++w) {
    section.push_back(static_cast<std::uint8_t>(w >> 8));
    section.push_back(static_cast<std::uint8_t>(w));
    section.insert(section.end(), tail.begin(), tail.end());
  }
  const std::uint32_t base = 0x100000;
  InsnStartMemo memo;
  give_facts_table(memo, section, base);
  // A bit test pending, so that a second one stops the scan; a number pushed.
  InsnScanState pending;
  pending.btst_pending = true;
  InsnScanState pushed;
  pushed.gemdos_fn_known = true;
  pushed.gemdos_fn = 76;
  int runs = 0;
  for (std::uint32_t w = 0; w < 0x10000; ++w) {
    const std::size_t at = std::size_t{w} * kBlock;
    const auto address = static_cast<std::uint32_t>(base + at);
    const std::string where = "word " + std::to_string(w);
    const InsnScanFacts whole(std::span<const std::uint8_t>(section).subspan(at, kBlock), address, kCpu, kFpu, &memo);
    ASSERT_TRUE(whole.reads_table()) << where;
    for (const InsnScanState& state : {InsnScanState{}, pending, pushed}) {
      expect_step_as_decoded(whole, 0, state, where);
    }
    const auto run_bytes = std::span<const std::uint8_t>(section).subspan(at, kBlock);
    const CodeRun run = scan_code_run(run_bytes, address, kCpu, kFpu);
    const CodeRun read = scan_code_run(InsnScanFacts(run_bytes, address, kCpu, kFpu, &memo));
    EXPECT_EQ(read, run) << where;
    runs += run.end != CodeRunEnd::Stopped;
    for (const std::size_t cut : {2u, 4u, 6u, 8u, 20u}) {
      const InsnScanFacts shorter(std::span<const std::uint8_t>(section).subspan(at, cut), address, kCpu, kFpu, &memo);
      expect_step_as_decoded(shorter, 0, InsnScanState{}, where + ", cut to " + std::to_string(cut));
    }
  }
  EXPECT_GT(runs, 1000);
}

// At the end of the text the section's own decode is cut: every first word
// with 0 to 6 bytes after it, read off the table of a section that ends
// there, answers as the decode of those bytes.
TEST(BoundaryScanFacts, InstructionsCutByTheTextEndReadAsTheirDecode) {
  const auto tail = words({0x0004, 0x4E75, 0x1234});
  const std::uint32_t base = 0x2000;
  InsnStartMemo memo;
  std::vector<std::uint8_t> section;
  int cut_short = 0;
  for (const std::size_t after : {0u, 2u, 4u, 6u}) {
    for (std::uint32_t w = 0; w < 0x10000; ++w) {
      section.assign({static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
      section.insert(section.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(after));
      give_facts_table(memo, section, base);
      const InsnScanFacts reader(section, base, kCpu, kFpu, &memo);
      ASSERT_TRUE(reader.reads_table());
      expect_step_as_decoded(reader, 0, InsnScanState{},
                             "word " + std::to_string(w) + ", " + std::to_string(after) + " bytes after");
      cut_short += decode_insn_at(section, base, kCpu, kFpu).length > section.size();
    }
  }
  EXPECT_GT(cut_short, 10000);
}

// The table answers only for bytes of its own section at their own
// addresses, models and word parity; anything else is decoded.
TEST(BoundaryScanFacts, OtherBytesAddressesAndModelsAreDecoded) {
  const auto section = words({0x7001, 0x4E75, 0x303C, 0x0001, 0x4E75, 0x4E71, 0x4E71, 0x4E71, 0x4E71,
                              0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
  const auto copy = section;
  const std::uint32_t base = 0x4000;
  InsnStartMemo memo;
  const std::span<const std::uint8_t> all(section);
  EXPECT_FALSE(InsnScanFacts(all, base, kCpu, kFpu, &memo).reads_table()) << "no table yet";
  give_facts_table(memo, section, base);
  EXPECT_TRUE(InsnScanFacts(all, base, kCpu, kFpu, &memo).reads_table());
  EXPECT_TRUE(InsnScanFacts(all.subspan(4), base + 4, kCpu, kFpu, &memo).reads_table());
  EXPECT_FALSE(InsnScanFacts(all, base, kCpu, kFpu).reads_table()) << "no memo";
  EXPECT_FALSE(InsnScanFacts(copy, base, kCpu, kFpu, &memo).reads_table()) << "equal bytes elsewhere";
  EXPECT_FALSE(InsnScanFacts(all.subspan(4), base + 6, kCpu, kFpu, &memo).reads_table()) << "another address";
  EXPECT_FALSE(InsnScanFacts(all.subspan(3), base + 3, kCpu, kFpu, &memo).reads_table()) << "odd offset";
  EXPECT_FALSE(InsnScanFacts(all, base, m::CpuModel::M68030, kFpu, &memo).reads_table()) << "another model";
  EXPECT_FALSE(InsnScanFacts(all, base, kCpu, m::FpuKind::M68881, &memo).reads_table()) << "another unit";
}

// Past its limit the memo keeps no more maps (asks are answered all the
// same) until it is trimmed where no map is held; a map kept before the
// trim is never handed out again, by the memo or by a thread's cache.
TEST(BoundaryMemo, KeepsUpToItsLimitAndMakesRoomWhenTrimmed) {
  const auto nops = repeat_word(0x4E71, 512);
  const SectionBytes section{0x10000, nops};
  InsnStartMemo memo(4096);
  const auto first = cached_insn_start_map(memo, section, 0x10000, kCpu, kFpu);
  std::size_t asked = 1;
  for (std::uint32_t a = 0x10002; a < 0x10000 + 2 * 64; a += 2, ++asked) {
    const auto map = cached_insn_start_map(memo, section, a, kCpu, kFpu);
    expect_same_map(*map,
                    scan_insn_starts(std::span(nops).subspan(a - 0x10000), a, kCpu, kFpu,
                                     is_text_at(0x10000, nops, a)),
                    "address " + std::to_string(a));
  }
  const std::size_t kept = memo.maps.size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, asked) << "the limit stops the keeping";
  EXPECT_LE(memo.charged_bytes.load(), memo.byte_limit);
  EXPECT_TRUE(memo.maps.contains(0x10000));
  EXPECT_FALSE(memo.maps.contains(0x10000 + 2 * 63));
  // Kept: the same map again, past the thread's cache of one entry.
  EXPECT_EQ(cached_insn_start_map(memo, section, 0x10000, kCpu, kFpu), first);

  // A map kept is lent, not shared: what is read of it is read before the trim.
  const auto first_bits = set_bits(*first);
  memo.trim_maps();  // at its limit, not past it: nothing to drop
  EXPECT_EQ(memo.maps.size(), kept);
  memo.charged_bytes.fetch_add(memo.byte_limit);
  memo.trim_maps();
  EXPECT_EQ(memo.maps.size(), 0u);
  EXPECT_LT(memo.charged_bytes.load(), memo.byte_limit / 2) << "only the slots stay charged";
  // The thread's cache still names the dropped map; the ask goes past it.
  const auto again = cached_insn_start_map(memo, section, 0x10000, kCpu, kFpu);
  EXPECT_EQ(memo.maps.size(), 1u) << "a dropped map is made and kept anew";
  EXPECT_EQ(set_bits(*again), first_bits);
  cached_insn_start_map(memo, section, 0x10000 + 2 * 63, kCpu, kFpu);
  EXPECT_TRUE(memo.maps.contains(0x10000 + 2 * 63)) << "room again after the trim";
}

// With no room at all nothing is kept, and every answer is the scan's.
TEST(BoundaryMemo, AMemoWithoutRoomAnswersAsTheScan) {
  const auto code = words({0x7001, 0x7202, 0x4E75, 0x4E71, 0x2F00, 0x4E75});
  InsnStartMemo memo(0);
  for (std::uint32_t a = 0; a <= code.size(); ++a) {
    const auto map = cached_insn_start_map(memo, {0, code}, a, kCpu, kFpu);
    expect_same_map(*map, scan_insn_starts(std::span(code).subspan(a), a, kCpu, kFpu, is_text_at(0, code, a)),
                    "address " + std::to_string(a));
  }
  EXPECT_EQ(memo.maps.size(), 0u);
}

// The starts kept are those of the section the table was made of, from its
// first byte to its end (odd ones too); outside it nothing is kept. Another
// section with bytes of its own at the same addresses gets maps of its own.
TEST(BoundaryMemo, KeepsTheStartsOfTheSectionWindowOnly) {
  const auto code = words({0x7001, 0x7202, 0x4E75, 0x4E71, 0x2F00, 0x4E75, 0x4E71, 0x4E75});
  constexpr std::uint32_t kAt = 0x2000;
  const std::uint32_t end = kAt + static_cast<std::uint32_t>(code.size());
  struct Case {
    const char* what;
    std::uint32_t address;
    bool kept;
  };
  const Case cases[] = {
      {"first byte", kAt, true},          {"odd start", kAt + 1, true},
      {"last word", end - 2, true},         {"last byte", end - 1, true},
      {"the end itself", end, true},        {"a word before", kAt - 2, false},
      {"a word past the end", end + 2, false}, {"far below", 0, false},
  };
  InsnStartMemo memo;
  for (const Case& c : cases) {
    const auto map = cached_insn_start_map(memo, {kAt, code}, c.address, kCpu, kFpu);
    ASSERT_NE(map, nullptr) << c.what;
    const bool inside = c.address >= kAt && c.address <= end;
    const auto plain = inside ? scan_insn_starts(std::span(code).subspan(c.address - kAt), c.address,
                                                 kCpu, kFpu, is_text_at(kAt, code, c.address))
                              : scan_insn_starts({}, c.address, kCpu, kFpu, false);
    expect_same_map(*map, plain, c.what);
    EXPECT_EQ(memo.maps.contains(c.address), c.kept) << c.what;
  }
  // Other bytes at the same addresses: an RTS first, so a routine end at once.
  const auto other = words({0x4E75, 0x7001, 0x7202, 0x4E75});
  const auto mine = cached_insn_start_map(memo, {kAt, other}, kAt, kCpu, kFpu);
  expect_same_map(*mine, scan_insn_starts(other, kAt, kCpu, kFpu, is_text_at(kAt, other, kAt)),
                  "other section");
  EXPECT_EQ(mine->terminator_start, 0u);
  const auto theirs = cached_insn_start_map(memo, {kAt, code}, kAt, kCpu, kFpu);
  EXPECT_EQ(theirs->terminator_start, 4u) << "the first section keeps its own map";
  // Another processor reads the same bytes anew.
  const auto wider = cached_insn_start_map(memo, {kAt, code}, kAt, m::CpuModel::M68030, kFpu);
  expect_same_map(*wider,
                  scan_insn_starts(code, kAt, m::CpuModel::M68030, kFpu, is_text_at(kAt, code, kAt)),
                  "68030");
  EXPECT_NE(wider.get(), theirs.get());
}

// The slots of one address are few: once they hold other addresses, its
// map is not kept and stays with the caller whole.
TEST(BoundaryMapTable, AnAddressWithItsSlotsTakenIsNotKept) {
  const auto code = repeat_word(0x4E71, 2048);
  InsnStartMemo::MapTable table(code.data(), code.size(), 0, kCpu, kFpu, 8);
  ASSERT_EQ(table.capacity(), 8u);
  // Every 16th byte falls on the same first slot.
  std::vector<const InsnStartMap*> kept;
  for (std::uint32_t a = 0; a < 16 * 9; a += 16) {
    InsnStartMap map = scan_insn_starts(std::span(code).subspan(a), a, kCpu, kFpu, false);
    const InsnStartMap copy = map;
    bool taken = false;
    const InsnStartMap* at = table.keep(a, map, taken);
    const std::string where = "address " + std::to_string(a);
    if (a < 16 * 8) {
      ASSERT_NE(at, nullptr) << where;
      EXPECT_TRUE(taken) << where;
      kept.push_back(at);
    } else {
      EXPECT_EQ(at, nullptr) << where;
      EXPECT_FALSE(taken) << where;
      expect_same_map(map, copy, where + ", handed back");
      EXPECT_EQ(table.find(a), nullptr) << where;
    }
  }
  EXPECT_EQ(table.size(), 8u);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(table.find(16 * i), kept[i]) << i;
  // The same address again: the kept map, and the new one stays with the caller.
  InsnStartMap map = scan_insn_starts(code, 0, kCpu, kFpu, false);
  bool taken = true;
  EXPECT_EQ(table.keep(0, map, taken), kept[0]);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(map.starts.empty());
  EXPECT_EQ(table.size(), 8u);
}

// A failed allocation while keeping leaves the table and the map as they
// were; a memo whose asks fail at any one allocation answers as the scan
// afterwards and holds no map twice.
TEST(BoundaryMapTable, AFailedAllocationLeavesItWhole) {
  const auto code = words({0x7001, 0x7202, 0x4E75, 0x4E71, 0x2F00, 0x4E75});
  InsnStartMemo::MapTable table(code.data(), code.size(), 0, kCpu, kFpu, 16);
  InsnStartMap map = scan_insn_starts(code, 0, kCpu, kFpu, false);
  const InsnStartMap copy = map;
  bool taken = true;
  {
    const fault_injection::AllocationFailure failure(1);
    EXPECT_THROW(table.keep(0, map, taken), std::bad_alloc);
    EXPECT_TRUE(failure.fired());
  }
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find(0), nullptr);
  expect_same_map(map, copy, "after the failure");
  ASSERT_NE(table.keep(0, map, taken), nullptr);
  EXPECT_TRUE(taken);
  expect_same_map(*table.find(0), copy, "kept after the failure");

  std::uint64_t allocations = 0;
  {
    InsnStartMemo memo;
    const fault_injection::AllocationCount count;
    cached_insn_start_map(memo, {0, code}, 2, kCpu, kFpu);
    allocations = count.count();
  }
  ASSERT_GT(allocations, 0u);
  for (std::uint64_t nth = 1; nth <= allocations; ++nth) {
    InsnStartMemo memo;
    bool failed = false;
    {
      const fault_injection::AllocationFailure failure(nth);
      try {
        cached_insn_start_map(memo, {0, code}, 2, kCpu, kFpu);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      EXPECT_EQ(failed, failure.fired()) << "allocation " << nth;
    }
    const auto map2 = cached_insn_start_map(memo, {0, code}, 2, kCpu, kFpu);
    expect_same_map(*map2, scan_insn_starts(std::span(code).subspan(2), 2, kCpu, kFpu, is_text_at(0, code, 2)),
                    "after allocation " + std::to_string(nth) + " failed");
    EXPECT_EQ(memo.maps.size(), 1u) << "allocation " << nth;
    EXPECT_LE(memo.charged_bytes.load(), memo.byte_limit);
  }
}

TEST(BoundaryMemo, ANewMemoNeverHitsAnOldThreadEntry) {
  auto a = words({0x7001, 0x4E75});
  InsnStartMemo memo1;
  const auto m1 = cached_insn_start_map(memo1, {0, a}, 0, kCpu, kFpu);
  EXPECT_EQ(m1->has_terminator, 1u);
  // Same buffer, same address, different bytes, fresh memo: must rescan.
  a = words({0x7001, 0x7002});
  InsnStartMemo memo2;
  const auto m2 = cached_insn_start_map(memo2, {0, a}, 0, kCpu, kFpu);
  EXPECT_EQ(m2->has_terminator, 0u);
}

TEST(BoundaryMemo, SharedAcrossThreads) {
  const auto code = words({0x7001, 0x7202, 0x4E75, 0x4E71});
  InsnStartMemo memo;
  std::vector<std::shared_ptr<const InsnStartMap>> got(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) {
      threads.emplace_back([&, i] { got[i] = cached_insn_start_map(memo, {0, code}, 2, kCpu, kFpu); });
    }
  }
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(got[0]->terminator_start, 2u);
}

// Many threads asking the same starts, each in an order of its own, keep one
// map per start: every thread gets that one, none is lost or kept twice, and
// each is the map the scan makes.
TEST(BoundaryMemo, ThreadsAskingTheSameStartsLoseNothing) {
  std::vector<std::uint8_t> code;
  for (std::size_t i = 0; i < 4096; ++i) {
    const auto piece = i % 5 == 4 ? words({0x4E75}) : words({static_cast<std::uint16_t>(0x7000 | (i & 0xFF))});
    code.insert(code.end(), piece.begin(), piece.end());
  }
  constexpr std::uint32_t kOrigin = 0x40000;
  constexpr std::size_t kThreads = 8;
  // Every eighth word: as many starts as a section of this size keeps.
  constexpr std::size_t kStride = 16;
  const std::size_t starts = code.size() / 2 / kStride;
  // A lost race shows in some rounds only: a fresh memo each round.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    InsnStartMemo memo;
    std::vector<std::vector<const InsnStartMap*>> got(kThreads, std::vector<const InsnStartMap*>(starts));
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (std::size_t k = 0; k < starts; ++k) {
            // Odd threads walk down, even ones up from a start of their own.
            const std::size_t i = t % 2 == 0 ? (k + t * 31 + round) % starts : starts - 1 - k;
            const std::uint32_t a = kOrigin + static_cast<std::uint32_t>(kStride * i);
            got[t][i] = cached_insn_start_map(memo, {kOrigin, code}, a, kCpu, kFpu).get();
          }
        });
      }
    }
    ASSERT_EQ(memo.maps.size(), starts) << "round " << round;
    for (std::size_t i = 0; i < starts; ++i) {
      const std::uint32_t a = kOrigin + static_cast<std::uint32_t>(kStride * i);
      ASSERT_TRUE(memo.maps.contains(a)) << i << ", round " << round;
      for (std::size_t t = 1; t < kThreads; ++t) {
        ASSERT_EQ(got[t][i], got[0][i]) << "start " << i << ", round " << round;
      }
      if (round + 1 < kRounds) continue;
      expect_same_map(*got[0][i],
                      scan_insn_starts(std::span(code).subspan(kStride * i), a, kCpu, kFpu,
                                       is_text_at(kOrigin, code, a)),
                      "start " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace zuviz
