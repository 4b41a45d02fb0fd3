/*
 * Checks how labels are derived from hand-encoded DSP words, symbols and the start entry. The
 * tests fill a DspProgram through put, run the vector or program analysis on it and mostly compare
 * whole label maps, so a surplus label fails just as a missing one does. A rule shared by the P
 * label tests is that a label needs an instruction starting at its address.
 */
#include "vq/dsp_dis/analysis.hpp"

#include <gtest/gtest.h>

#include "word_fixtures.hpp"

#include "vq/dsp56k/decode.hpp"

namespace vq::dsp_dis {
namespace {

using testing::put;

TEST(DspVectorLabels, JumpsInVectorSlotsNameTheirHandlers) {
  struct Case {
    std::string_view what;
    std::uint32_t at;
    std::vector<std::uint32_t> words;
    DspLabelMap want;
  };
  const Case cases[] = {
      {"JMP at the reset slot", 0x00, {0x0C0040}, {{0x40, "DSP_RESET"}}},
      {"JSR at host command 1", 0x26, {0x0D0100}, {{0x100, "DSP_HOST_COMMAND_1"}}},
      {"host command 0, long JMP", 0x24, {0x0AF080, 0x000100}, {{0x100, "DSP_HOST_COMMAND_0"}}},
      {"odd slot word", 0x01, {0x0C0040}, {}},
      {"target below $40", 0x02, {0x0C003F}, {}},
      {"target not an instruction", 0x00, {0x0C0200}, {}},
      {"conditional jump", 0x00, {0x0E0040}, {}},
  };
  for (const Case& c : cases) {
    DspProgram p;
    put(p.p_words, c.at, c.words);
    // $3F is filled on purpose: the jump to $3F must be refused for lying below $40, not because
    // no word is there. $200 stays empty for the opposite case.
    put(p.p_words, 0x3F, {0});
    put(p.p_words, 0x40, {0});
    put(p.p_words, 0x100, {0});
    EXPECT_EQ(dsp_vector_labels(p), c.want) << c.what;
  }
  // Two slots jumping to one handler: the first name stays.
  DspProgram both;
  put(both.p_words, 0x00, {0x0C0040, 0, 0x0C0040});
  put(both.p_words, 0x40, {0});
  EXPECT_EQ(dsp_vector_labels(both), (DspLabelMap{{0x40, "DSP_RESET"}}));
  EXPECT_TRUE(dsp_vector_labels(DspProgram{}).empty());
}

TEST(DspAnalysis, TargetsThatAreInstructionsGetLabels) {
  DspProgram p;
  // JMP >$00C0 (two words), JCLR #3,X:$FFE9,$00C1, JSET #24 (no bit) to
  // $00C2, DO #3 ending at $00C2, a 12-bit jump to a data position.
  put(p.p_words, 0, {0x0AF080, 0x0000C0, 0x0AA983, 0x0000C1, 0x0AA9B8, 0x0000C2, 0x060380, 0x0000C2, 0x0C0001});
  // Four one-word NOPs make $C0 to $C3 instruction starts, so a label absent there was refused for
  // another reason.
  put(p.p_words, 0xC0, {0, 0, 0, 0});
  const DspProgramAnalysis a = analyse_dsp_program(p, std::nullopt, false);
  // The DO names its last word, $C2, and the label goes one past it, at $C3. The final jump goes
  // to 1, the address word of the first JMP, and gets none.
  EXPECT_EQ(a.p_labels, (DspLabelMap{{0xC0, "L_p00C0"}, {0xC1, "L_p00C1"}, {0xC3, "L_p00C3"}}));
  EXPECT_TRUE(dsp_analysis_label_at(a, 0xC0));
  EXPECT_FALSE(dsp_analysis_label_at(a, 0xC2));
}

TEST(DspAnalysis, SymbolsAndTheEntryName) {
  DspProgram p;
  // A two-word JMP at $40, NOP at $42, RTS at $43. DATA at $41 therefore falls on an address word
  // and is dropped.
  put(p.p_words, 0x40, {0x0AF080, 0x000043, 0x000000, 0x00000C});
  p.symbols = {{"FIRST", 0x43, false, DspSymbolSpace::P},  {"SECOND", 0x43, false, DspSymbolSpace::None},
               {"DATA", 0x41, false, DspSymbolSpace::P},   {"XA", 0x10, false, DspSymbolSpace::X},
               {"XB", 0x10, false, DspSymbolSpace::X},     {"YV", 0x10, false, DspSymbolSpace::Y},
               {"NOP_HERE", 0x42, false, DspSymbolSpace::P}};
  DspProgramAnalysis a = analyse_dsp_program(p, std::nullopt, true);
  EXPECT_EQ(a.p_labels, (DspLabelMap{{0x42, "NOP_HERE"}, {0x43, "FIRST"}}));
  EXPECT_EQ(a.x_labels, (DspLabelMap{{0x10, "XA"}}));
  EXPECT_EQ(a.y_labels, (DspLabelMap{{0x10, "YV"}}));
  // Space 0 looks up X, 1 looks up Y; both 2 and 255 find the P label.
  EXPECT_EQ(dsp_label_for(a, 0, 0x10), "XA");
  EXPECT_EQ(dsp_label_for(a, 1, 0x10), "YV");
  EXPECT_EQ(dsp_label_for(a, 2, 0x43), "FIRST");
  EXPECT_EQ(dsp_label_for(a, 255, 0x43), "FIRST");
  // The entry name replaces a symbol's name at the start entry...
  p.start = DspStart{"MAIN", 0x43};
  a = analyse_dsp_program_named(p, "MAIN");
  EXPECT_EQ(a.p_labels.at(0x43), "MAIN");
  // ...and goes to the lowest instruction when the entry is a data word.
  p.start = DspStart{"MAIN", 0x41};
  a = analyse_dsp_program_named(p, "MAIN");
  EXPECT_EQ(a.p_labels.at(0x40), "MAIN");
  EXPECT_FALSE(a.p_labels.contains(0x41));
  // With no start entry, the name passed in still lands on the lowest instruction.
  p.start.reset();
  EXPECT_EQ(analyse_dsp_program_named(p, "START").p_labels.at(0x40), "START");
  EXPECT_EQ(analyse_dsp_program_default(p).p_labels.count(0x40), 0u);
}

TEST(DspAnalysis, NoPWordsNoPLabels) {
  DspProgram p;
  p.start = DspStart{"MAIN", 0};
  p.symbols = {{"XA", 0x10, false, DspSymbolSpace::X}, {"P0", 0, false, DspSymbolSpace::P}};
  const DspProgramAnalysis a = analyse_dsp_program_named(p, "MAIN");
  EXPECT_TRUE(a.p_labels.empty());
  EXPECT_EQ(a.x_labels.size(), 1u);
}

TEST(DspAnalysis, JumpTableEntriesJoinWithTheSwitch) {
  DspProgram p;
  put(p.p_words, 0x40, {0x302000, 0x61E800, 0x0AE180, 0x00000C, 0x00000C});
  put(p.x_words, 0x20, {0x43, 0x44});
  // The X table at $20 is the only route to $43 and $44, as JMP (R1) names no address itself.
  EXPECT_EQ(analyse_dsp_program(p, std::nullopt, true).p_labels, (DspLabelMap{{0x43, "L_p0043"}, {0x44, "L_p0044"}}));
  EXPECT_TRUE(analyse_dsp_program(p, std::nullopt, false).p_labels.empty());
}

}  // namespace
}  // namespace vq::dsp_dis
