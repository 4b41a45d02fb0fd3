/*
 * Pins down how the annotator picks the stretch of instructions in front of a call. The window
 * start is tested on hand-built runs of entries, the two instruction predicates on real decoded
 * words, and the window decoding and overrun arithmetic on small tables. The tests share no state;
 * straight_run gives the start test a neutral run to which each case adds its own stops.
 */
#include "vq/annotate/window.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using testing::decode_words;

// Entries lie two bytes apart from $1000, so index i has address $1000 + 2i and index 9 is $1012.
// Both flags start false, which leaves the run without a stop until a case sets one.
std::vector<WindowEntry> straight_run(std::size_t n) {
  std::vector<WindowEntry> run;
  for (std::size_t i = 0; i < n; ++i) run.push_back({static_cast<std::uint32_t>(0x1000 + 2 * i), false, false});
  return run;
}

TEST(CallWindowStart, StopsAtLabelFlowEndCallOrLimit) {
  struct Case {
    const char* what;
    std::size_t run_length;
    std::size_t call;
    std::vector<std::size_t> labels_at;
    std::size_t ends_flow_at;  // SIZE_MAX: none
    std::size_t is_call_at;
    WindowStart expected;
  };
  constexpr std::size_t kNone = SIZE_MAX;
  // The limit lies 31 entries before the call: 40 - 31 = 9. A flow end or call at index 4 is
  // itself left out, so the window starts at 5. Where a label coincides with the limit or the run
  // start, Label is the expected reason.
  const Case cases[] = {
      {"40 plain instructions reach the limit", 41, 40, {}, kNone, kNone, {9, 40, WindowStartReason::Limit}},
      {"RTS just before the call", 10, 5, {}, 4, kNone, {5, 5, WindowStartReason::AfterFlowEnd}},
      {"BSR.S just before the call", 10, 5, {}, kNone, 4, {5, 5, WindowStartReason::AfterCall}},
      {"call at index 0, a label", 3, 0, {0}, kNone, kNone, {0, 0, WindowStartReason::Label}},
      {"call at index 0, no label", 3, 0, {}, kNone, kNone, {0, 0, WindowStartReason::RunStart}},
      {"label exactly 31 back wins over the limit", 41, 40, {9}, kNone, kNone, {9, 40, WindowStartReason::Label}},
      {"label nearer than a flow end", 20, 10, {7}, 3, kNone, {7, 10, WindowStartReason::Label}},
      {"run start inside the limit", 6, 5, {}, kNone, kNone, {0, 5, WindowStartReason::RunStart}},
      {"call past the run", 3, 7, {}, kNone, kNone, {7, 7, WindowStartReason::RunStart}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = straight_run(c.run_length);
    std::vector<std::uint32_t> labels;
    // Labels are given as addresses, not indices, so each index is translated through the run.
    for (std::size_t i : c.labels_at) labels.push_back(run[i].address);
    // Without the kNone guards here and below, SIZE_MAX would be used as an index into the run.
    if (c.ends_flow_at != kNone) run[c.ends_flow_at].ends_flow = true;
    if (c.is_call_at != kNone) run[c.is_call_at].is_call = true;
    EXPECT_EQ(call_window_start(run, c.call, labels), c.expected);
  }
}

TEST(CallWindow, SubroutineCallsAndFlowEndsByInstruction) {
  // JSR (A0), BSR.S, BSR.W and (on the 68020) BSR.L call; JMP, BRA, TRAP and
  // a data word do not.
  for (const auto& insn : decode_words({{0x4E90}, {0x6102}, {0x6100, 0x0010}})) {
    EXPECT_TRUE(is_subroutine_call(insn)) << insn.mnemonic;
  }
  // A displacement byte of $FF announces a 32-bit displacement only from the 68020 on, so this
  // case names its CPU model.
  const std::uint8_t bsr_long[] = {0x61, 0xFF, 0x00, 0x00, 0x00, 0x10};
  EXPECT_TRUE(is_subroutine_call(m68k::decode_instruction(bsr_long, 0x2000, m68k::CpuModel::M68020, m68k::FpuKind::None)));
  for (const auto& insn : decode_words({{0x4ED0}, {0x6002}, {0x4E41}, {0xFFFF}})) {
    EXPECT_FALSE(is_subroutine_call(insn)) << insn.mnemonic;
  }

  // BRA.S, JMP (A0), RTS, RTE, RTR, then NOP, BSR.S and a word that is no
  // instruction.
  const auto insns = decode_words({{0x6002}, {0x4ED0}, {0x4E75}, {0x4E73}, {0x4E77}, {0x4E71}, {0x6102}, {0xFFFF}});
  const bool expected[] = {true, true, true, true, true, false, false, true};
  // The loop indexes expected by instruction, so a differing count has to stop the test here.
  ASSERT_EQ(insns.size(), std::size(expected));
  for (std::size_t i = 0; i < insns.size(); ++i) {
    EXPECT_EQ(instruction_ends_flow(insns[i]), expected[i]) << insns[i].mnemonic << " at " << i;
  }
  const std::uint8_t rtd[] = {0x4E, 0x74, 0x00, 0x04};
  auto rtd_insn = m68k::decode_instruction(rtd, 0x2000, m68k::CpuModel::M68010, m68k::FpuKind::None);
  // Confirms that the bytes really decoded as RTD, so the next check exercises that return form.
  ASSERT_EQ(rtd_insn.mnemonic, "RTD");
  EXPECT_TRUE(instruction_ends_flow(rtd_insn));
  // MOVE.L #x,-(SP) cut short after its opcode word.
  const std::uint8_t cut[] = {0x2F, 0x3C, 0x00};
  auto truncated = m68k::decode_instruction(cut, 0x2000, m68k::CpuModel::M68000, m68k::FpuKind::None);
  EXPECT_TRUE(instruction_ends_flow(truncated));
  // The family decides, not the text: a record of RTS spelt otherwise still returns.
  m68k::DecodedInstruction spelt = insns[2];
  spelt.mnemonic = "rts";
  EXPECT_TRUE(instruction_ends_flow(spelt));
}

TEST(CallWindow, DecodingSkipsAddressesThatDoNotDecode) {
  const std::vector<std::uint32_t> addresses = {0x10, 0x12, 0x14, 0x16, 0x18, 0x1A};
  std::vector<std::uint32_t> asked;
  auto decode = [&](std::uint32_t a) -> std::optional<m68k::DecodedInstruction> {
    asked.push_back(a);
    if (a == 0x12 || a == 0x18) return std::nullopt;
    auto insn = decode_words({{testing::kNop}}, a).front();
    return insn;
  };
  const auto window = decode_call_window(addresses, decode);
  // Each address is asked for once and in order, including the two that yield nothing.
  EXPECT_EQ(asked, addresses);
  // Six addresses less $12 and $18 leave four; the assertion also guards the access to window[3].
  ASSERT_EQ(window.size(), 4u);
  EXPECT_EQ(window[0].address, 0x10u);
  EXPECT_EQ(window[1].address, 0x14u);
  EXPECT_EQ(window[3].address, 0x1Au);
}

TEST(CallWindow, ExcessBeyondAnEnd) {
  struct Case {
    std::uint32_t a, b, c, expected;
  };
  // In the first row 10 + 8 = 18, which passes 16 by 2; with 6 the sum is exactly 16 and nothing
  // is left over.
  const Case cases[] = {
      {10, 16, 8, 2}, {10, 16, 4, 0}, {10, 16, 6, 0}, {0, 0xFFFFFFFF, 0xFFFFFFFF, 0},
      // A run that starts at or past the end lies beyond it entirely.
      {16, 16, 5, 5}, {20, 16, 5, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(excess_beyond(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

}  // namespace
}  // namespace vq::annotate
