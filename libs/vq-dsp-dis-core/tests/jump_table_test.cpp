/*
 * Builds tiny DSP56k programs from hand-encoded words and checks how a computed jump leads back to
 * its table. The search starts at a jump through an address register, looks back for the load of
 * that register, then for the immediate that set the load's base. Each base found is a candidate,
 * from which come both the set of jump targets and the listing of named tables that the renderer
 * prints. The last tests cover the helpers beneath this: text in words and writes to address
 * registers.
 */
#include "vq/dsp_dis/jump_table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "word_fixtures.hpp"

#include <string>
#include <vector>

#include "vq/dsp56k/decode.hpp"

namespace vq::dsp_dis {
namespace {

// Hand-encoded words of the dispatch fixtures.
constexpr std::uint32_t kMoveImm20R0 = 0x302000;   // MOVE #<$20,R0
constexpr std::uint32_t kMoveLongR0 = 0x60F400;    // MOVE #>ext,R0 (extension follows)
constexpr std::uint32_t kLoadXR1 = 0x61E800;       // MOVE X:(R0+N0),R1
constexpr std::uint32_t kLoadYR1 = 0x69E800;       // MOVE Y:(R0+N0),R1
constexpr std::uint32_t kMovemIdxR1 = 0x07E891;    // MOVEM P:(R0+N0),R1
// The post-increment makes this load change R0 as well, so a following MOVEM through (R0)+ reads
// the next P word.
constexpr std::uint32_t kMovemIncR2 = 0x07D892;    // MOVEM P:(R0)+,R2
constexpr std::uint32_t kMovemIncR1 = 0x07D891;    // MOVEM P:(R0)+,R1
constexpr std::uint32_t kJmpR1 = 0x0AE180;         // JMP (R1)
constexpr std::uint32_t kJsrR1 = 0x0BE180;         // JSR (R1)
// Loads nothing but changes R1, so placed after a load it breaks the link between the loaded word
// and the jump.
constexpr std::uint32_t kIncR1 = 0x205900;         // MOVE (R1)+
constexpr std::uint32_t kIncR0 = 0x205800;         // MOVE (R0)+
constexpr std::uint32_t kNop = 0x000000;
constexpr std::uint32_t kRts = 0x00000C;

using testing::program_of;

// The classic dispatch at P:$0000, with code to jump to at $0003-$0005.
DspProgram x_dispatch() {
  // The code takes P:$0000-$0002: R0 becomes $20, R1 is loaded from X:(R0+N0), and the jump goes
  // through R1. Both X words below name instruction addresses, and no word follows at X:$0022, so
  // the table holds two entries.
  DspProgram program = program_of({kMoveImm20R0, kLoadXR1, kJmpR1, kNop, kRts, kNop});
  set_dsp_word(program.x_words, 0x20, 0x000003);
  set_dsp_word(program.x_words, 0x21, 0x000005);
  return program;
}

// Gives the addresses at which decoded instructions begin, the second argument that
// jump_table_targets takes. Extension words of two-word instructions are not among them.
std::set<std::uint32_t> instructions_of(const DspProgram& program) {
  const auto records = decode_dsp_program(program.p_words);
  return dsp_instruction_addresses(records);
}

TEST(DspJumpTables, ImmediateBaseIndexedLoadAndJumpMakeACandidate) {
  const DspProgram program = x_dispatch();
  EXPECT_EQ(find_dispatch_candidates(program), (std::set<JumpTableCandidate>{{DspMemorySpace::X, 0x20}}));
  EXPECT_EQ(jump_table_targets(program, instructions_of(program)), (std::set<std::uint32_t>{3, 5}));
  // The empty analysis supplies no labels and the program has no symbols, so the names expected
  // below are built from space and address.
  const JumpTableListing listing = build_jump_table_listing(program, {});
  ASSERT_EQ(listing.size(), 1u);
  const JumpTable& t = listing.begin()->second;
  EXPECT_EQ(t.name, "L_x0020");
  EXPECT_EQ(t.space, DspMemorySpace::X);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_FALSE(t.entries[0].pair);
  EXPECT_EQ(t.entries[0].target_name, "L_p0003");
  EXPECT_EQ(t.entries[1].target, 5u);
  EXPECT_EQ(t.entries[1].index, 1u);
  EXPECT_EQ(jump_table_word_span(t), 2u);
}

TEST(DspJumpTables, LoadFormsAndSpaces) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> p;
    std::set<JumpTableCandidate> expected;
  };
  // An empty expected set means that the jump is given up. What sits between the steps decides: a
  // change to the base register before the load, a change to R1 after it, or an RTS in either gap.
  // The (R0)+ form needs two MOVEMs through the same register directly before the jump.
  const Case cases[] = {
      {"Y table", {kMoveImm20R0, kLoadYR1, kJmpR1}, {{DspMemorySpace::Y, 0x20}}},
      {"long immediate base", {kMoveLongR0, 0x001234, kLoadXR1, kJsrR1}, {{DspMemorySpace::X, 0x1234}}},
      {"MOVEM through (R0+N0)", {kMoveImm20R0, kMovemIdxR1, kJmpR1}, {{DspMemorySpace::P, 0x20}}},
      {"two MOVEMs through (R0)+ right before the jump",
       {kMoveImm20R0, kMovemIncR2, kMovemIncR1, kJmpR1},
       {{DspMemorySpace::P, 0x20}}},
      {"two MOVEMs, then another record: the first MOVEM moves R0", {kMoveImm20R0, kMovemIncR2, kMovemIncR1, kNop, kJmpR1}, {}},
      {"two MOVEMs through different registers", {kMoveImm20R0, 0x07D992, kMovemIncR1, kJmpR1}, {}},
      {"one MOVEM through (R0)+ alone", {kMoveImm20R0, kNop, kMovemIncR1, kJmpR1}, {}},
      {"R1 post-incremented after the load", {kMoveImm20R0, kLoadXR1, kIncR1, kJmpR1}, {}},
      {"RTS between load and jump", {kMoveImm20R0, kLoadXR1, kRts, kJmpR1}, {}},
      {"R0 moved between base and load", {kMoveImm20R0, kIncR0, kLoadXR1, kJmpR1}, {}},
      {"RTS between base and load", {kMoveImm20R0, kRts, kLoadXR1, kJmpR1}, {}},
      {"no base", {kLoadXR1, kJmpR1}, {}},
      {"a jump through another register", {kMoveImm20R0, kLoadXR1, 0x0AE080}, {}},
      // A later load of R1 that fails its base gives up the jump: no
      // search behind it for an earlier load.
      {"nearest load decides", {kMoveImm20R0, kLoadXR1, kIncR0, kLoadXR1, kJmpR1}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_dispatch_candidates(program_of(c.p)), c.expected) << c.what;
}

TEST(DspJumpTables, LookBackCountsRecordsAcrossRuns) {
  // Base at P:$0000, load and jump in a later run.
  DspProgram program = program_of({kMoveImm20R0});
  // The gap from P:$0001 to P:$003F holds no words and so no records; the base is one record
  // before the load, though $40 addresses away.
  set_dsp_word(program.p_words, 0x40, kLoadXR1);
  set_dsp_word(program.p_words, 0x41, kJmpR1);
  EXPECT_EQ(find_dispatch_candidates(program).size(), 1u);

  // 31 records between load and jump are searched over, 32 are not; the
  // two-word instruction counts as one record.
  for (const std::size_t fill : {31u, 32u}) {
    std::vector<std::uint32_t> p = {kMoveImm20R0, kLoadXR1};
    // One NOP fewer than fill, because the JSR below is the last filler record. With fill 31 that
    // gives 30 NOPs and one JSR: 31 records in 32 words, still within reach.
    p.insert(p.end(), fill - 1, kNop);
    p.push_back(0x0AF080);  // JMP >... is flow-ending: use a JSR instead
    p.back() = 0x0BF080;    // JSR >$xxxx, two words
    p.push_back(0x000100);
    p.push_back(kJmpR1);
    EXPECT_EQ(find_dispatch_candidates(program_of(p)).size(), fill == 31u ? 1u : 0u) << fill;
  }
  // The base is sought up to 32 records before the load.
  for (const std::size_t fill : {31u, 32u}) {
    std::vector<std::uint32_t> p = {kMoveImm20R0};
    // With 31 NOPs the base is the 32nd record before the load and is found; with 32 it is the
    // 33rd and is not.
    p.insert(p.end(), fill, kNop);
    p.push_back(kLoadXR1);
    p.push_back(kJmpR1);
    EXPECT_EQ(find_dispatch_candidates(program_of(p)).size(), fill == 31u ? 1u : 0u) << fill;
  }
}

TEST(DspJumpTables, OneEntryTableIsNotListedButNamesItsTarget) {
  DspProgram program = x_dispatch();
  // Leaves X:$0020 as the only table word. The listing wants at least two entries, but the target
  // set does not, so P:$0003 still counts as a jump target.
  program.x_words.erase(0x21);
  EXPECT_EQ(jump_table_targets(program, instructions_of(program)), (std::set<std::uint32_t>{3}));
  EXPECT_TRUE(build_jump_table_listing(program, {}).empty());
}

TEST(DspJumpTables, NamesComeFromSymbolsThenLabels) {
  DspProgram program = x_dispatch();
  DspProgramAnalysis analysis;
  analysis.p_labels = {{3, "CASE_A"}};
  program.symbols.push_back({"EARLY", 0x20, false, DspSymbolSpace::X});
  // Shares X:$0020 with EARLY, and the symbol added later gives the name. ELSEWHERE has the same
  // address but lies in Y, so it does not compete.
  program.symbols.push_back({"TABLE", 0x20, false, DspSymbolSpace::X});
  program.symbols.push_back({"ELSEWHERE", 0x20, false, DspSymbolSpace::Y});
  // The table is copied, since the listing is a temporary that is gone after this statement; a
  // reference into it would dangle.
  const JumpTable t = build_jump_table_listing(program, analysis).begin()->second;
  EXPECT_EQ(t.name, "TABLE");
  EXPECT_EQ(t.entries[0].target_name, "CASE_A");
  EXPECT_EQ(t.entries[1].target_name, "L_p0005");
  // A symbol on a later entry ends the table there.
  program.symbols.push_back({"SECOND", 0x21, false, DspSymbolSpace::X});
  EXPECT_TRUE(build_jump_table_listing(program, analysis).empty());
  // The symbol bound shortens the listed table only. The target set still reads past X:$0021 and
  // keeps 5.
  EXPECT_EQ(jump_table_targets(program, instructions_of(program)), (std::set<std::uint32_t>{3, 5}));
}

TEST(DspJumpTables, SymbolNamesOfTablesAreShownEscaped) {
  DspProgram program = x_dispatch();
  program.symbols.push_back({"TAB\x1b]0;owned\x07", 0x20, false, DspSymbolSpace::X});
  const JumpTable t = build_jump_table_listing(program, {}).begin()->second;
  // The control characters $1B and $07 come out as visible escapes, so printing the listing does
  // not send them to a terminal.
  EXPECT_EQ(t.name, "TAB\\u{1b}]0;owned\\u{7}");
}

TEST(DspJumpTables, NextCandidateBoundsATable) {
  // Two dispatches, tables at X:$0100 and X:$0102, four code addresses.
  DspProgram program = program_of({kMoveLongR0, 0x000100, kLoadXR1, kJsrR1, kMoveLongR0, 0x000102, kLoadXR1, kJsrR1,
                                   kNop, kNop, kRts});
  // Even addresses get 8 and odd ones 9, both instruction starts. The four words would thus read
  // as one table of four entries if the second candidate at X:$0102 did not end the first.
  for (std::uint32_t a = 0x100; a < 0x104; ++a) set_dsp_word(program.x_words, a, 8 + (a & 1));
  const JumpTableListing listing = build_jump_table_listing(program, {});
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing.at({DspMemorySpace::X, 0x100}).entries.size(), 2u);
  EXPECT_EQ(listing.at({DspMemorySpace::X, 0x102}).entries.size(), 2u);

  // Adjacent candidates: the first table ends after one entry and is not
  // listed; its target is still a target.
  DspProgram adjacent = program;
  // P word 5 is the extension of the second MOVE, so this moves the second base from X:$0102 to
  // X:$0101.
  set_dsp_word(adjacent.p_words, 5, 0x000101);
  // Target 10, the RTS, occurs in no other table word, so finding it in the target set proves that
  // the unlisted one-entry table was read.
  set_dsp_word(adjacent.x_words, 0x100, 10);
  const JumpTableListing tables = build_jump_table_listing(adjacent, {});
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables.begin()->first.start, 0x101u);
  EXPECT_TRUE(jump_table_targets(adjacent, instructions_of(adjacent)).contains(10));
}

// Keeps the code of x_dispatch but replaces its table with the given words from X:$0020 on, so
// that 3, 4 and 5 remain valid targets.
DspProgram keyed_dispatch(std::vector<std::uint32_t> x) {
  DspProgram program = x_dispatch();
  program.x_words.clear();
  for (std::size_t i = 0; i < x.size(); ++i) set_dsp_word(program.x_words, 0x20 + static_cast<std::uint32_t>(i), x[i]);
  return program;
}

TEST(DspJumpTables, TwoWordTablesWithKeysAndTerminator) {
  // 'A' -> 3, 'B' -> 5, then the terminator (whose next word is code).
  const DspProgram program = keyed_dispatch({0x000041, 3, 0x000042, 5, 0xFFFFFF, 4});
  const JumpTable t = build_jump_table_listing(program, {}).begin()->second;
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_TRUE(t.entries[0].pair);
  EXPECT_EQ(t.entries[1].key, 0x42u);
  EXPECT_TRUE(t.terminated);
  EXPECT_EQ(t.terminator, 0xFFFFFFu);
  // Two pairs take four words and the terminator one. The 4 at X:$0025 lies behind the terminator
  // and is not counted.
  EXPECT_EQ(jump_table_word_span(t), 5u);

  DspProgramAnalysis analysis;
  // Address $22 is where the second pair starts, so the label gets a line of its own between the
  // two entries.
  analysis.p_labels = {{0x22, "INSIDE"}};
  DspListingBuilder out(true);
  render_jump_table(out, t, &analysis, true, true);
  const DspListing listing = std::move(out).finish();
  // Tabs stop at every fourth column, so the dc operand starts at column 8. 'A',L_p0003 adds 11
  // characters, giving width 19 and 41 spaces up to column 60; $FFFFFF ends at 15.
  EXPECT_EQ(listing.text, "L_x0020:\n"
                          "\tdc\t'A',L_p0003" + std::string(60 - 19, ' ') + "; entry 0: 'A' -> L_p0003\n"
                          "INSIDE:\n"
                          "\tdc\t'B',L_p0005" + std::string(60 - 19, ' ') + "; entry 1: 'B' -> L_p0005\n"
                          "\tdc\t$FFFFFF" + std::string(60 - 15, ' ') + "; table terminator (-1)\n"
                          "\n");
  // Only dc lines carry an address, stepping by two per pair; label lines and the closing blank
  // line have none.
  EXPECT_EQ(listing.line_addresses, (std::vector<std::optional<std::uint32_t>>{std::nullopt, 0x20u, std::nullopt, 0x22u,
                                                                               0x24u, std::nullopt}));

  // Keys that are no text, or hold a quote or backslash, are hexadecimal.
  const DspProgram odd = keyed_dispatch({0x000027, 3, 0x00415C, 5, 0x000000, 4});
  const JumpTable u = build_jump_table_listing(odd, {}).begin()->second;
  DspListingBuilder plain(false);
  // With no analysis and both flags false, the text has neither comments nor a closing blank line.
  render_jump_table(plain, u, nullptr, false, false);
  EXPECT_EQ(plain.text(), "L_x0020:\n\tdc\t$000027,L_p0003\n\tdc\t$00415C,L_p0005\n\tdc\t$000000\n");
  DspListingBuilder annotated(false);
  render_jump_table(annotated, u, nullptr, true, false);
  // The line ends right after the word, because the (-1) remark belongs to the $FFFFFF terminator
  // and not to zero.
  EXPECT_NE(annotated.text().find("; table terminator\n"), std::string::npos);
  EXPECT_NE(annotated.text().find("; entry 1: $00415C -> L_p0005"), std::string::npos);
}

TEST(DspJumpTables, OneWordRenderingAndSpacingAfterOrg) {
  const JumpTable t = build_jump_table_listing(x_dispatch(), {}).begin()->second;
  DspListingBuilder out(true);
  out.end_line("\torg x:$20", DspLineKind::DataOrigin);
  // The label follows the org line directly, without a blank line between them.
  render_jump_table(out, t, nullptr, true, true);
  const std::string gap(60 - 15, ' ');
  EXPECT_EQ(std::move(out).finish().text,
            fmt::format("\torg x:$20\nL_x0020:\n\tdc\tL_p0003{}; entry 0\n\tdc\tL_p0005{}; entry 1\n\n", gap, gap));
}

TEST(DspJumpTables, WordTexts) {
  struct Case {
    std::uint32_t word;
    std::optional<std::string> right;
    std::optional<std::string> left;
  };
  // Both readings skip leading zero bytes; only the left one also accepts trailing zeros, so
  // $410000 is "A" there and nothing on the right. A zero between characters, a quote, a backslash
  // or a byte outside $20-$7E refuses the whole word.
  const Case cases[] = {
      {0x414243, "ABC", "ABC"},       {0x004142, "AB", "AB"},          {0x000041, "A", "A"},
      {0x410000, std::nullopt, "A"},  {0x414200, std::nullopt, "AB"},  {0x410042, std::nullopt, std::nullopt},
      {0x000000, std::nullopt, std::nullopt}, {0x000027, std::nullopt, std::nullopt},
      {0x5C0000, std::nullopt, std::nullopt}, {0x41001F, std::nullopt, std::nullopt},
      {0x7E2020, "~  ", "~  "},       {0x7F0000, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_text_right(c.word), c.right) << c.word;
    EXPECT_EQ(word_text_left(c.word), c.left) << c.word;
  }
}

TEST(DspJumpTables, WhatWritesAnAddressRegister) {
  struct Case {
    std::vector<std::uint32_t> words;
    std::uint8_t n;
    bool writes;
  };
  // A register counts as written when it is a destination or is stepped by its addressing mode.
  // MOVEM P:(R0)+,R1 therefore writes R0 too, while (R0+N0) leaves R0 alone and a register that is
  // only stored, such as R5, stays unchanged.
  const Case cases[] = {
      {{kMoveImm20R0}, 0, true},  {{kMoveImm20R0}, 1, false}, {{kLoadXR1}, 1, true},   {{kLoadXR1}, 0, false},
      {{kIncR1}, 1, true},        {{0x204100}, 1, true},      {{0x6D5900}, 1, true},    // MOVE R5,Y:(R1)+
      {{0x6D5900}, 5, false},     {{0x6DE900}, 1, false},     // MOVE R5,Y:(R1+N1)
      {{0x044B12}, 2, true},      {{0x044B12}, 3, true},      {{0x044B12}, 4, false},    // LUA (R3)+N3,R2
      {{0x032041}, 1, true},      {{0x032041}, 0, false},     // TNE X0,A R0,R1
      {{kMovemIdxR1}, 1, true},   {{kMovemIncR1}, 0, true},   {{0x075891}, 1, false},    // MOVEM R1,P:(R0)+
      {{0x075891}, 0, true},      {{0x0444A0}, 0, false},     // MOVEC M0,X0
      {{0x0450A0}, 0, true},      // MOVEC M0,R0
      {{0x08D860}, 0, true},      // MOVEP P:(R0)+,X:$FFE0
      {{0x0A5817}, 0, false},     // BCLR #23,X:(R0)+: bit operations do not count
      {{0x61EA00}, 2, false},     // MOVE X:(R2+N2),R1: the index register stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writes_address_register(dsp56k::decode_dsp_instruction(c.words, 0), c.n), c.writes)
        << fmt::format("${:06X} R{}", c.words[0], c.n);
  }
}

}  // namespace
}  // namespace vq::dsp_dis
