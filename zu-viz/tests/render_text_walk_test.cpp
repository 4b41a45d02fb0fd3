/*
 * Runs short hand-assembled 68000 byte sequences through the text walk and compares the listing,
 * the data ranges and other results with exact expected values. The walk tests build a Walk from
 * text bytes and relocation addresses, adjust its context and options, then call run() for the
 * full result or text() for the listing. Addresses are written as kBase plus a byte offset, and
 * generated label names show that same offset, so _L0006 stands for kBase + 6. Other tests call
 * the helpers directly: label naming, cycle pairing, processor levels, relocation and the embedded
 * program header.
 */
#include "core/address_set.hpp"
#include "core/relocated_text.hpp"
#include "render/text_walk.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "classify/cpu_detect.hpp"
#include "input/decode_front.hpp"
#include "core/dis_options.hpp"
#include "render/text_walk_items.hpp"
#include "render/embedded_header.hpp"
#include "labels/symbol_labels.hpp"
#include "text_walk_fixture.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

using walk_testing::kBase;
using walk_testing::Walk;

// No items are written, yet the result still carries the request to track addresses, so a caller
// can tell a tracked empty listing from an untracked one.
TEST(TextWalk, EmptyTextGivesAnEmptyResult) {
  Walk w({});
  w.context.track_addresses = true;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text, "");
  EXPECT_TRUE(r->listing.track_addresses);
  EXPECT_TRUE(r->defined_labels.empty());
  EXPECT_FALSE(r->fpu_used);
  EXPECT_EQ(r->max_cpu_level, 0);
}

TEST(TextWalk, ImageShorterThanItsTextIsAnInternalError) {
  Walk w({0x4E, 0x71, 0x4E, 0x75});
  // The image holds 28 bytes ahead of the text, so a size of 30 leaves 30 - 28 = 2 text bytes
  // while the program still claims four.
  w.image.resize(30);  // two of the four text bytes
  // The context has its own image member, which must be set again after the resize or it would not
  // match the shortened vector.
  w.context.image = w.image;
  const auto r = w.run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("internal: ")) << r.error().message();
}

TEST(TextWalk, InstructionsCarryTheirLineAddresses) {
  Walk w({0x4E, 0x71, 0x4E, 0x75});
  w.context.track_addresses = true;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text, "    NOP     \n    RTS     \n");
  // There is one entry per output line, in line order. The entries are optional because some
  // lines, such as plain comment lines, have no address of their own.
  EXPECT_EQ(r->listing.line_addresses,
            (std::vector<std::optional<std::uint32_t>>{kBase, kBase + 2}));
}

TEST(TextWalk, OddByteAfterADataRunIsOneByteThenEvenCodeFollows) {
  // A data run of three bytes leaves the walk at an odd offset.
  Walk w({0x01, 0x02, 0x03, 0x4E, 0x4E, 0x71});
  // Maps the start of a data run to its exclusive end: bytes 0 to 2 belong to the run, and the
  // walk goes on at offset 3.
  const std::map<std::uint32_t, std::uint32_t> fixed = {{kBase, kBase + 3}};
  w.context.data_run_starts = {kBase};
  // Skips the 28 header bytes, so that index 0 of this span is the byte at the base address set on
  // the next line.
  w.context.run_end_context.bytes = std::span(w.image).subspan(28);
  w.context.run_end_context.base = kBase;
  w.context.run_end_context.end = kBase + 6;
  // Both members take the address of the same local map, which therefore has to stay alive until
  // the walk is done.
  w.context.run_end_context.fixed_ends = &fixed;
  w.context.run_end_context.sized_ends = &fixed;
  const std::string text = w.text();
  // Offset 3 is odd and cannot start an instruction, so the single byte $4E is written as dc.b.
  // That brings the walk to offset 4, where $4E71 decodes as NOP.
  EXPECT_NE(text.find("    dc.b    $4E\n    NOP     \n"), std::string::npos) << text;
  EXPECT_TRUE(std::find(w.data_ranges.begin(), w.data_ranges.end(),
                        DataRange{kBase + 3, kBase + 4}) != w.data_ranges.end());
}

// A word that decodes as nothing is written as a data word but reported
// apart from the data items, when the caller asks for such words.
TEST(TextWalk, UndecodableWordsAreReportedApartFromData) {
  struct Case {
    const char* what;
    bool asked;
    std::vector<DataRange> undecodable;
    std::vector<DataRange> data;
  };
  const Case cases[] = {
      {"asked for", true, {{kBase + 2, kBase + 4}}, {}},
      {"not asked for: it stays with the data", false, {}, {{kBase + 2, kBase + 4}}},
  };
  for (const Case& c : cases) {
    // NOP, an F-line word with no FPU to run it, a relocated pointer, RTS.
    Walk w({0x4E, 0x71, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x4E, 0x75}, {kBase + 4});
    std::vector<DataRange> undecodable;
    // Giving the walk a place to put these words is what asks for the separate report. Without it
    // the word at offsets 2 to 4 turns up in the data ranges.
    if (c.asked) w.context.undecodable = &undecodable;
    const std::string text = w.text();
    EXPECT_NE(text.find("    dc.w    $FFFF\n"), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(undecodable, c.undecodable) << c.what;
    // Ranges are listed in address order and touching ones are not merged: when the word counts as
    // data, the result is 2 to 4 followed by 4 to 8, not a single 2 to 8.
    std::vector<DataRange> expected = c.data;
    expected.push_back({kBase + 4, kBase + 8});  // the pointer is data either way
    EXPECT_EQ(w.data_ranges, expected) << c.what;
  }
}

TEST(TextWalk, BlankLineBeforeALabelOnlyAfterOtherLines) {
  Walk w({0x4E, 0x71, 0x4E, 0x71});
  w.context.label_targets = std::set<std::uint32_t>{kBase, kBase + 2};
  // Both labels ask for an empty line before them. The one at kBase gets none, because nothing has
  // been written yet at that point.
  w.context.blank_before = {kBase, kBase + 2};
  EXPECT_EQ(w.text(), "_L0000:\n    NOP     \n\n_L0002:\n    NOP     \n");
}

TEST(TextWalk, SourceLineComments) {
  Walk w({0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75});
  // The file line appears when the file name differs from that of the entry before, so main.c is
  // named once for its two lines. Line numbers are padded to four digits, 7 giving 0007, and
  // longer ones such as 12345 are written in full.
  w.program.debug_lines = {{"main.c", 7, kBase}, {"main.c", 12345, kBase + 2},
                           {"util.c", 3, kBase + 4}};
  EXPECT_EQ(w.text(),
            "; File: main.c\n; line 0007:\n    NOP     \n; line 12345:\n    NOP     \n"
            "; File: util.c\n; line 0003:\n    RTS     \n");
}

TEST(TextWalk, LabelLinesFromSymbolsTargetsAndTheTextEnd) {
  Walk w({0x4E, 0x71, 0x4E, 0x75});
  // Three symbols share one address, and each gets its own label line in the order given here. The
  // last one lies at the end of the text, four bytes in, so its line can only follow the final
  // instruction.
  const std::vector<ProgramSymbol> symbols = {
      {"Main", kBase, 0, true, SymbolSegment::Text},
      {"start", kBase, 0, true, SymbolSegment::Text},
      {"entry", kBase, 0, true, SymbolSegment::Text},
      {"the_end", kBase + 4, 0, true, SymbolSegment::Text},
  };
  w.context.label_symbols = symbols;
  w.context.label_targets = std::set<std::uint32_t>{kBase + 2};
  w.options.letter_case = LetterCase::Lower;
  const auto r = w.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->listing.text, "main:\nstart:\nentry:\n    nop     \n_l0002:\n    rts     \nthe_end:\n");
  // Lower case changes the label lines but not the recorded symbol names: the listing says main
  // while the record keeps Main. The generated name has no original spelling to keep and is
  // recorded as written, _l0002.
  EXPECT_EQ(r->defined_labels,
            (std::vector<DefinedLabel>{{kBase, "Main"}, {kBase, "start"}, {kBase, "entry"},
                                       {kBase + 2, "_l0002"}, {kBase + 4, "the_end"}}));
}

TEST(TextWalk, LabelTargetAtTheTextEndComesAfterTheLastItem) {
  Walk w({0x4E, 0x75});
  w.context.label_targets = std::set<std::uint32_t>{kBase + 2};
  // A name given for a target replaces the generated one, so the label line reads END instead of
  // _L0002.
  w.context.target_label_names = {{kBase + 2, "END"}};
  EXPECT_EQ(w.text(), "    RTS     \nEND:\n");
}

TEST(TextWalk, RelocatedPointersAndTheirLimits) {
  // A pointer at an even offset with 4 bytes left is a "dc.l" of its label;
  // a relocation in the last 2 bytes is not.
  Walk w({0x00, 0x00, 0x00, 0x06, 0x4E, 0x75, 0x00, 0x00}, {kBase, kBase + 6});
  w.context.label_targets = std::set<std::uint32_t>{kBase + 6};
  const std::string text = w.text();
  // The stored long counts from the start of the text, so the value 6 means kBase + 6 and is
  // written as _L0006. The label line itself comes from the target set above, which holds the same
  // address.
  EXPECT_EQ(text, "    dc.l    _L0006\n    RTS     \n_L0006:\n    dc.w    $0000\n");
}

TEST(TextWalk, BorrowedLabelTargetsAndNamesStandForTheOwnedOnes) {
  Walk w({0x00, 0x00, 0x00, 0x06, 0x4E, 0x75, 0x00, 0x00}, {kBase, kBase + 6});
  w.context.label_targets = std::set<std::uint32_t>{kBase + 4};
  w.context.target_label_names = {{kBase + 4, "OWNED"}};
  const std::set<std::uint32_t> targets = {kBase + 6};
  const AddressNameMap names = {{kBase + 6, "TAIL"}};
  // Once these pointers are set, the owned set and map are passed over: no label appears at offset
  // 4 and the name OWNED is not used. The two locals must outlive the call to text().
  w.context.borrowed_label_targets = &targets;
  w.context.borrowed_target_label_names = &names;
  EXPECT_EQ(w.text(), "    dc.l    TAIL\n    RTS     \nTAIL:\n    dc.w    $0000\n");
}

// --- Instruction items ---

TEST(TextWalkItems, RelocatedImmediateMustBeNamed) {
  // MOVE.L #target,D0 with the relocated long at distance 2.
  const Bytes text = {0x20, 0x3C, 0x00, 0x00, 0x00, 0x06, 0x4E, 0x75};
  // The named case needs both settings below: the target set produces the label line at offset 6,
  // and the label map gives the name used in the operand.
  Walk named(text, {kBase + 2});
  named.context.label_targets = std::set<std::uint32_t>{kBase + 6};
  named.labels.label_names = {{kBase + 6, "_L0006"}};
  EXPECT_EQ(named.text(), "    MOVE.L    #_L0006,D0\n_L0006:\n    RTS     \n");

  // Unnamed, the opcode word becomes data and the long a pointer line.
  Walk unnamed(text, {kBase + 2});
  EXPECT_EQ(unnamed.text(), "    dc.w    $203C\n    dc.l    _L0006\n    RTS     \n");
  // The opcode word and the pointer are separate items, so they are reported as two ranges, 0 to 2
  // and 2 to 6, although they came from one six-byte instruction.
  EXPECT_EQ(unnamed.data_ranges,
            (std::vector<DataRange>{{kBase, kBase + 2}, {kBase + 2, kBase + 6}}));
}

TEST(TextWalkItems, RelocationsThatTheInstructionCannotCarry) {
  struct Case {
    const char* what;
    Bytes text;
    std::vector<std::uint32_t> relocs;
    std::string expected;
  };
  // In the first case the relocated long starts at offset 1, so there is no even place to split
  // the six-byte instruction and its three words all become dc.w. In the second, MOVE.W is four
  // bytes long but the relocated long covers 2 to 6; the opcode word is split off and the long is
  // written as a pointer. In the third, $4E75 would decode as RTS, but the relocation at its
  // address keeps it as data.
  const Case cases[] = {
      {"a relocation starting inside the opcode word makes all of it data",
       {0x20, 0x3C, 0x00, 0x00, 0x00, 0x06, 0x4E, 0x75},
       {kBase + 1},
       "    dc.w    $203C\n    dc.w    $0000\n    dc.w    $0006\n    RTS     \n"},
      {"a relocated long running past the instruction splits at an even distance",
       {0x30, 0x3C, 0x00, 0x00, 0x00, 0x06, 0x4E, 0x75},
       {kBase + 2},
       "    dc.w    $303C\n    dc.l    _L0006\n    RTS     \n"},
      {"a relocation in the last two bytes leaves them as data",
       {0x4E, 0x71, 0x4E, 0x75},
       {kBase + 2},
       "    NOP     \n    dc.w    $4E75\n"},
  };
  for (const auto& c : cases) {
    Walk w(c.text, c.relocs);
    EXPECT_EQ(w.text(), c.expected) << c.what;
  }
}

TEST(TextWalkItems, LabelInsideAnInstruction) {
  // MOVE.W #$4E71,D0: a label at distance 2 splits off the opcode word; at
  // distance 1 nothing is split.
  const Bytes text = {0x30, 0x3C, 0x4E, 0x71};
  Walk at_word(text);
  at_word.context.label_targets = std::set<std::uint32_t>{kBase + 2};
  // The immediate value $4E71 is also the opcode of NOP. Once the opcode word is split off as
  // data, the walk starts again at the label and decodes those two bytes as an instruction.
  EXPECT_EQ(at_word.text(), "    dc.w    $303C\n_L0002:\n    NOP     \n");
  EXPECT_EQ(at_word.data_ranges, (std::vector<DataRange>{{kBase, kBase + 2}}));

  Walk at_byte(text);
  // An odd label address cannot be the start of an instruction, so splitting there would gain
  // nothing and the MOVE.W stays in one piece.
  at_byte.context.label_targets = std::set<std::uint32_t>{kBase + 1};
  const std::string line = at_byte.text();
  EXPECT_TRUE(line.starts_with("    MOVE.W")) << line;
}

TEST(TextWalkItems, InstructionPastTheTextEndEndsTheWalk) {
  Walk w({0x4E, 0x71, 0x20, 0x3C, 0x00, 0x01});  // MOVE.L #imm,D0 cut short
  w.context.label_targets = std::set<std::uint32_t>{kBase + 6};
  // MOVE.L with an immediate long needs six bytes, but only 6 - 2 = 4 are left. The remaining
  // bytes are written as data words, and the label at the end of the text still gets its line.
  EXPECT_EQ(w.text(), "    NOP     \n    dc.w    $203C\n    dc.w    $0001\n_L0006:\n");
  // Both leftover words belong to one range here, 2 to 6, unlike words that are written as
  // separate items.
  EXPECT_EQ(w.data_ranges.back(), (DataRange{kBase + 2, kBase + 6}));
}

TEST(TextWalkItems, CommentsOnInstructionAndDataLines) {
  // TRAP #1, a Line-A word the 68000 listing writes as data, and a data word.
  Walk w({0x4E, 0x41, 0xA0, 0x00, 0xFF, 0xFF});
  // The third comment belongs to $FFFF, which does not decode and becomes a data word; its comment
  // must not reach the listing. The first two show that a comment can follow an instruction as
  // well as a Line-A word.
  w.context.os_comments = {{kBase, "Pterm0"}, {kBase + 2, "Line-A init"}, {kBase + 4, "dropped"}};
  const std::string text = w.text();
  EXPECT_NE(text.find("TRAP      #1"), std::string::npos) << text;
  EXPECT_NE(text.find("; Pterm0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
  // The Line-A comment is looked for when that word came out as dc.w. The condition keeps this
  // check from depending on how else the word might be shown.
  if (text.find("dc.w    $A000") != std::string::npos) {
    EXPECT_NE(text.find("; Line-A init\n"), std::string::npos) << text;
  }
}

// Each instruction line carries the comment at its own address, whichever
// store of the table holds it: comments added in address order, below the
// last one added, joined at one address, and outside the text on both sides.
TEST(TextWalkItems, EachLineFindsItsCommentInEitherStore) {
  Bytes nops;
  // Eight two-byte instructions fill offsets 0 to 15, so the comments added below at kBase - 2 and
  // kBase + 16 lie just outside the text on either side.
  for (int i = 0; i < 8; ++i) nops.insert(nops.end(), {0x4E, 0x71});
  Walk w(nops);
  CommentTable& comments = w.context.os_comments;
  comments.try_emplace(kBase - 2, "before the text");
  comments.try_emplace(kBase + 2, "in order");
  comments.try_emplace(kBase + 10, "in order, later");
  // Offset 6 comes after offset 10 was added, so this entry is out of order; the later one for
  // offset 0 is too. Lookups must find them just like the entries that arrived in ascending order.
  comments.try_emplace(kBase + 6, "added below the last");
  comments.try_emplace(kBase, "at the first line, added late");
  // Adds to the comment already stored at offset 10 instead of leaving it as it was; the two parts
  // are joined with a middle dot.
  add_address_comment(comments, kBase + 10, "joined");
  comments.try_emplace(kBase + 16, "past the text");
  const std::string text = w.text();
  const std::vector<std::string> expected = {
      "at the first line, added late", "in order", "", "added below the last", "", "in order, later \u00B7 joined",
      "", ""};
  std::vector<std::string> got;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    ASSERT_TRUE(line.starts_with("    NOP")) << text;
    const std::size_t semicolon = line.find("; ");
    // A line without a comment adds an empty string, which keeps the positions aligned: entry i
    // belongs to the instruction at kBase + 2 * i. The offset of 2 skips the semicolon and the
    // space.
    got.push_back(semicolon == std::string::npos ? "" : line.substr(semicolon + 2));
    at = end + 1;
  }
  EXPECT_EQ(got, expected) << text;
}

TEST(TextWalkItems, OnlyTheFirstInstructionAfterDataGetsAVote) {
  // NOP, NOP, a relocated pointer, NOP at a branch target.
  Walk w({0x4E, 0x71, 0x4E, 0x71, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x71}, {kBase + 4});
  DecisionLog log;
  w.options.record_decisions = true;
  w.context.decision_log = &log;
  // Offset 8 is where code resumes after the pointer at 4 to 8. Listing it as a branch target
  // decides which rule its vote names.
  w.context.branch_targets = {kBase + 8};
  ASSERT_TRUE(w.run());
  // The NOP at offset 2 directly follows another instruction and casts no vote, so just two
  // addresses are pending: the start of the text and the first instruction after the pointer.
  ASSERT_EQ(log.pending.size(), 2u);
  ASSERT_TRUE(log.pending.contains(kBase));
  ASSERT_TRUE(log.pending.contains(kBase + 8));
  EXPECT_EQ(rule_text(log.pending.at(kBase).front().rule), "code.fallthrough");
  EXPECT_EQ(rule_text(log.pending.at(kBase + 8).front().rule), "code.branch_target");
  EXPECT_EQ(log.pending.at(kBase + 8).front().verdict, Verdict::Pass);
}

TEST(TextWalkItems, ProcessorLevelAndFpuUse) {
  // EXTB.L D0 (68020) on a 68030 listing; no FPU instruction.
  Walk w({0x49, 0xC0, 0x4E, 0x75});
  w.options.cpu = m::CpuModel::M68030;
  w.context.decode_cpu = m::CpuModel::M68030;
  const auto r = w.run();
  ASSERT_TRUE(r);
  // The level comes from the instructions found, not from the processor chosen for the listing:
  // EXTB.L needs a 68020, which is level 2, although the listing is set to the 68030.
  EXPECT_EQ(r->max_cpu_level, 2);
  EXPECT_FALSE(r->fpu_used);
}

TEST(TextWalkItems, LinesSayWhichProcessorTheyNeed) {
  // EXTB.L D0; MOVEC CACR,D0; EXTB.L D1 with a system-call comment; RTS.
  Walk w({0x49, 0xC0, 0x4E, 0x7A, 0x00, 0x02, 0x49, 0xC1, 0x4E, 0x75});
  w.options.cpu = m::CpuModel::M68030;
  w.context.decode_cpu = m::CpuModel::M68030;
  // Offset 6 is the second EXTB: the first takes two bytes and MOVEC takes four. A line has room
  // for one remark, and the system-call comment takes precedence over the processor note.
  w.context.os_comments = {{kBase + 6, "explained elsewhere"}};
  const std::string text = w.text();
  // Returns the listing from the first match up to the end of that line, or an empty string when
  // there is no match, which makes the ends_with checks below fail.
  const auto line_of = [&](std::string_view start) {
    const auto at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_TRUE(line_of("EXTB.L    D0").ends_with("; EXTB requires 68020+")) << text;
  // The note names the first processor with MOVEC; the processor line of
  // the listing still follows the control register.
  EXPECT_TRUE(line_of("MOVEC").ends_with("; MOVEC requires 68010+")) << text;
  EXPECT_TRUE(line_of("EXTB.L    D1").ends_with("; explained elsewhere")) << text;
  EXPECT_EQ(line_of("RTS").find(';'), std::string::npos) << text;
  const auto r = w.run();
  ASSERT_TRUE(r);
  // The control register raises MOVEC to the same level as EXTB here, so the highest level in the
  // text is 2 even though the note on that line names the 68010.
  EXPECT_EQ(r->max_cpu_level, 2);
}

TEST(TextWalkItems, NameTokens) {
  struct Case {
    std::string_view text, name;
    bool found;
  };
  // Names match without regard to case, but only as whole tokens: _L0006 is not found inside
  // _L00061. A dot counts as part of a name, while a plus sign or a byte outside ASCII ends it,
  // which is why caf is found before the two bytes of the accented letter.
  const Case cases[] = {
      {"    MOVE.L    #_L0006,D0", "_l0006", true},
      {"    MOVE.L    #_L00061,D0", "_L0006", false},
      {"    LEA       msg.end(PC),A0", "msg.end", true},
      {"    LEA       msg+2(PC),A0", "msg", true},
      {"    JSR       caf\xc3\xa9x", "caf", true},
      {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_name_token(c.text, c.name), c.found) << c.text;
  // The result is inverted: a data directive gives false. Leading spaces or tabs are skipped, and
  // the directive needs its dot, so a bare dc is not taken for one.
  EXPECT_FALSE(is_not_data_directive("    dc.w    $4E75"));
  EXPECT_FALSE(is_not_data_directive("\tds.b 4"));
  EXPECT_TRUE(is_not_data_directive("    NOP"));
  EXPECT_TRUE(is_not_data_directive("dc"));
}

TEST(TextWalkItems, PairingTables) {
  using C = m::MnemonicClass;
  EXPECT_EQ(pairing_category(C::Move), 20);
  EXPECT_EQ(pairing_category(C::Sbcd), 3);
  EXPECT_EQ(pairing_category(C::Abcd), 7);
  EXPECT_EQ(pairing_category(C::Roxr), 36);
  EXPECT_EQ(pairing_category(C::Nbcd), 40);
  EXPECT_EQ(pairing_category(C::FLine), 40);
  // The order of the arguments matters, as the first category is that of the earlier instruction.
  // A shift followed by LEA pairs, while LEA followed by a shift does not.
  EXPECT_TRUE(categories_pair(pairing_category(C::Lsl), pairing_category(C::Lea)));
  EXPECT_FALSE(categories_pair(pairing_category(C::Lea), pairing_category(C::Lsl)));
  EXPECT_TRUE(categories_pair(pairing_category(C::Cmpa), pairing_category(C::Bcc)));
  EXPECT_TRUE(categories_pair(pairing_category(C::Exg), pairing_category(C::Dbcc)));
  EXPECT_TRUE(categories_pair(pairing_category(C::Muls), pairing_category(C::Jsr)));
  EXPECT_FALSE(categories_pair(pairing_category(C::Muls), pairing_category(C::Jmp)));
  // This is a separate test by instruction class, next to the category table: RTE is ruled out
  // altogether, while a conditional branch may still pair.
  EXPECT_TRUE(never_pairs(C::Rte));
  EXPECT_FALSE(never_pairs(C::Bcc));
}

TEST(TextWalkItems, PrefetchPairingOfCycleCounts) {
  using C = m::MnemonicClass;
  const CycleTiming shift{C::Asl, 10, 0};
  const CycleTiming move{C::Move, 10, 0};
  // Stands for having no following instruction to look at. The timing of the next instruction is
  // passed as a callable, not as a value.
  const auto none = [] { return std::optional<CycleTiming>{}; };
  // The first of a pairing couple shows its rounded count...
  const auto first = shown_cycle_count(shift, std::nullopt, kBase, false,
                                       [&] { return std::optional<CycleTiming>(move); });
  // The count is rounded up to a multiple of four, 10 to 12, because the shift pairs with the move
  // that follows.
  EXPECT_EQ(first.cycles, 12u);
  EXPECT_FALSE(first.paired);
  // ...the second the saving.
  const PreviousTiming previous{shift, kBase + 2};
  const auto second = shown_cycle_count(move, previous, kBase + 2, false, none);
  // Together the two take 10 + 10 = 20 cycles. The first has already shown 12, so the second shows
  // the remaining 20 - 12 = 8, and the sum over both lines stays right.
  EXPECT_EQ(second.cycles, 8u);
  EXPECT_TRUE(second.paired);
  // A labelled second instruction, or one that does not follow directly,
  // is not paired.
  EXPECT_FALSE(shown_cycle_count(move, previous, kBase + 2, true, none).paired);
  EXPECT_FALSE(shown_cycle_count(move, previous, kBase + 4, false, none).paired);
  // Categories that do not pair leave the count as it is.
  const auto lea_first = shown_cycle_count(CycleTiming{C::Lea, 10, 0}, std::nullopt, kBase, false,
                                           [&] { return std::optional<CycleTiming>(shift); });
  // LEA before a shift is the order that does not pair, so the count stays 10 and is not rounded
  // up to 12.
  EXPECT_EQ(lea_first.cycles, 10u);
  // Indexed operands count 2 extra cycles, CMP only for its second operand.
  auto insn = decode_insn_at(Bytes{0xB0, 0x30, 0x10, 0x00}, kBase, m::CpuModel::M68000,
                             m::FpuKind::None);  // CMP.B 0(A0,D1.W),D0
  // The indexed operand is the source of the compare, its first operand, so it adds nothing. The
  // MOVE below has the same indexed source and does count it.
  EXPECT_EQ(extra_cycles(insn), 0u);
  insn = decode_insn_at(Bytes{0x10, 0x30, 0x10, 0x00}, kBase, m::CpuModel::M68000,
                        m::FpuKind::None);  // MOVE.B 0(A0,D1.W),D0
  EXPECT_EQ(extra_cycles(insn), 2u);
}

TEST(TextWalk, RelocatedTextCopyBoundsEveryRelocation) {
  Bytes image(28, 0);
  const Bytes text = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
  image.insert(image.end(), text.begin(), text.end());
  // Wrap-around, an ordinary long, one past the text, one below its start.
  const std::vector<std::uint32_t> relocs = {kBase, kBase + 4, kBase + 8, kBase - 2, 0xFFFFFFFE};
  // The size passed is 10, so a relocated long must lie wholly within offsets 0 to 9. The one at
  // offset 8 would need bytes up to 11 and is left alone, as are the two addresses below and far
  // beyond the text.
  const auto copy = relocated_text_copy(image, 10, relocs, kBase);
  // With a base of $10000, $FFFFFFFF wraps around to $0000FFFF and $00000010 becomes $00010010.
  // The final two bytes are unchanged.
  EXPECT_EQ(copy, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00}));
  // A text larger than the image is cut to the image.
  EXPECT_EQ(relocated_text_copy(image, 100, relocs, kBase).size(), 10u);
  // An image of 20 bytes ends before the 28-byte header does, so there is no text to copy and the
  // result is empty.
  EXPECT_TRUE(relocated_text_copy(Bytes(20, 0), 4, relocs, kBase).empty());
}

TEST(TextWalk, ZeroImmediateWords) {
  struct Case {
    Bytes bytes;
    bool form4;
    std::optional<std::size_t> length;
  };
  // The first three are ORI.B, ANDI.W and EORI.L with a zero immediate on a data register; the
  // long form takes 2 + 4 = 6 bytes and fails when one is missing. ORI.W to (A0) is accepted only
  // with the flag set. A nonzero immediate, SUBI and a sequence of three bytes give no length, the
  // last two even with the flag.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, false, 4},
      {{0x02, 0x41, 0x00, 0x00}, false, 4},
      {{0x0A, 0x80, 0x00, 0x00, 0x00, 0x00}, false, 6},
      {{0x0A, 0x80, 0x00, 0x00, 0x00}, false, std::nullopt},
      {{0x00, 0x50, 0x00, 0x00}, false, std::nullopt},
      {{0x00, 0x50, 0x00, 0x00}, true, 4},
      {{0x00, 0x00, 0x00, 0x01}, false, std::nullopt},
      {{0x04, 0x00, 0x00, 0x00}, true, std::nullopt},
      {{0x00, 0x00, 0x00}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zero_immediate_word_length(c.bytes, c.form4), c.length);
  }
}

TEST(TextWalk, KnownAndNamedAddresses) {
  const std::vector<ProgramSymbol> symbols = {
      {"b", 0x20, 0, true, SymbolSegment::Text},
      {"D0", 0x30, 0, true, SymbolSegment::Text},  // reserved
      {"data", 0x40, 0, true, SymbolSegment::Data},
      {"a", 0x20, 0, true, SymbolSegment::Text},
  };
  const std::set<std::uint32_t> targets = {0x10, 0x20};
  // Symbol addresses come first in symbol order, then the targets in ascending order. Nothing is
  // sorted or merged, so $20 appears three times: for b, for a and as a target. The reserved name
  // D0 and the data symbol add no address.
  EXPECT_EQ(collect_known_addresses(&targets, symbols),
            (std::vector<std::uint32_t>{0x20, 0x20, 0x10, 0x20}));
  EXPECT_EQ(collect_known_addresses(nullptr, symbols), (std::vector<std::uint32_t>{0x20, 0x20}));
  const auto named = collect_named_addresses(symbols, false);
  // When two symbols share an address the first in the list wins, so b is kept and a is passed
  // over.
  EXPECT_EQ(named.at(0x20), "b");
  EXPECT_EQ(named.at(0x30), "D0");
  // The second argument leaves out reserved names. With it set, the register name D0 no longer
  // serves as a label for $30.
  EXPECT_FALSE(collect_named_addresses(symbols, true).contains(0x30));
}

TEST(TextWalk, PointerResolverOrder) {
  Walk w({0x4E, 0x75});
  w.program.data_start = kBase + 2;
  w.program.data_end = kBase + 0x100;
  // The three data fields have to agree: the segment starts after the two text bytes, so its size
  // is $100 - 2 = $FE.
  w.program.data_size = 0xFE;
  const std::vector<ProgramSymbol> label_symbols = {
      {"code", kBase, 0, true, SymbolSegment::Text},
      {"buffer", kBase + 0x10, 0, true, SymbolSegment::Data},
  };
  const std::vector<ProgramSymbol> symbols = {{"inside", kBase, 0, true, SymbolSegment::Text},
                                              {"outside", kBase + 0x20, 0, true,
                                               SymbolSegment::Data}};
  w.context.label_symbols = label_symbols;
  w.context.symbols = symbols;
  w.context.address_names = {{kBase + 0x10, "PREFERRED"}};
  w.context.resolver_filter = AddressSet{kBase};
  // Built from the context, so the symbols, names and filter have to be in place before this call.
  const LabelNaming naming = map_symbol_names_by_address(w.context);
  const auto text_of = [&](std::uint32_t a) {
    std::string out;
    label_for_address(out, naming, a);
    return out;
  };
  EXPECT_EQ(text_of(kBase), "code");
  // A name given for the address wins over the label symbol there, so buffer is not used.
  EXPECT_EQ(text_of(kBase + 0x10), "PREFERRED");
  // No label symbol and no given name covers this address, so the name comes from the general
  // symbol list, the last place looked.
  EXPECT_EQ(text_of(kBase + 0x20), "outside");
  EXPECT_FALSE(naming.third_names.contains(kBase));  // text symbols stay out
}

TEST(CpuRequirement, LevelsByRule) {
  struct Case {
    Bytes bytes;
    CpuLevel level;
    std::string_view reason;
  };
  // The two MOVEC cases differ only in the control register: $801 is VBR, present from the 68010
  // on, and $002 is CACR, which needs a 68020. In the extension word $1200 the scale bits hold 1,
  // which means a factor of 2. A displacement byte of $FF in the branch announces a 32-bit
  // displacement.
  const Case cases[] = {
      {{0x4E, 0x75}, CpuLevel::M68000, ""},
      {{0x49, 0xC0}, CpuLevel::M68020, "EXTB requires 68020+"},
      {{0x4E, 0x7A, 0x08, 0x01}, CpuLevel::M68010, "MOVEC requires 68010+"},
      {{0x4E, 0x7A, 0x00, 0x02}, CpuLevel::M68020, "MOVEC requires 68020+"},
      {{0x30, 0x30, 0x12, 0x00}, CpuLevel::M68020, "scaled index (*2) requires 68020+"},
      {{0x60, 0xFF, 0x00, 0x00, 0x00, 0x10}, CpuLevel::M68020,
       "32-bit branch displacement requires 68020+"},
      {{0x4E, 0x74, 0x00, 0x04}, CpuLevel::M68010, "RTD requires 68010+"},
  };
  for (const auto& c : cases) {
    // Decoding for the 68060 with an FPU lets instructions of later processors through, so the
    // level reported depends on the instruction and not on the decoder's limits.
    const auto insn = decode_insn_at(c.bytes, kBase, m::CpuModel::M68060, m::FpuKind::M68882);
    const auto req = cpu_requirement_of(insn);
    EXPECT_EQ(req.level, c.level) << insn.mnemonic;
    EXPECT_EQ(req.reason, c.reason) << insn.mnemonic;
  }
}

TEST(EmbeddedHeader, NineCommentedLinesWithFieldAddresses) {
  ListingWriter w;
  // Must be set before the header is written, since the addresses are recorded line by line along
  // with the text.
  w.track_addresses = true;
  EmbeddedPrgHeader h;
  h.text_size = 0x20;
  h.reserved = 0x4D694E54;
  h.absflag = 0xFFFF;
  h.valid = true;
  emit_embedded_prg_header(w, h, "\t", 0x00012340);
  EXPECT_EQ(w.text,
            "\t; Embedded GEMDOS executable header\n"
            "\tdc.w    $601A                       ; magic (BRA.B +$1C)\n"
            "\tdc.l    $00000020                   ; .text size (32 bytes)\n"
            "\tdc.l    $00000000                   ; .data size (0 bytes)\n"
            "\tdc.l    $00000000                   ; .bss size (0 bytes)\n"
            "\tdc.l    $00000000                   ; symbol table size (0 bytes)\n"
            "\tdc.l    $4D694E54                   ; reserved / format\n"
            "\tdc.l    $00000000                   ; flags (PRGFLAGS)\n"
            "\tdc.w    $FFFF                       ; relocation flag (1 = absolute / no relocs)\n");
  // The opening comment line has no address. The fields then advance by their sizes, 2 for the
  // magic word and 4 for each long, so the last word is at $12340 + 26 = $1235A and the header
  // covers 28 bytes.
  EXPECT_EQ(w.line_addresses,
            (std::vector<std::optional<std::uint32_t>>{
                std::nullopt, 0x12340, 0x12342, 0x12346, 0x1234A, 0x1234E, 0x12352, 0x12356,
                0x1235A}));
}

// The relocation flag reads 0 as relocations present and any other value as
// absolute, showing the real value; the plain forms carry the same lines
// with no addresses, the comment always 36 characters after the indent.
TEST(EmbeddedHeader, PlainFormsAndRelocationFlag) {
  const struct {
    std::uint16_t absflag;
    const char* last;
  } cases[] = {
      {0, "    dc.w    $0000                       ; relocation flag (0 = relocs present)\n"},
      {1, "    dc.w    $0001                       ; relocation flag (1 = absolute / no relocs)\n"},
      {2, "    dc.w    $0002                       ; relocation flag (1 = absolute / no relocs)\n"},
      {0xFFFF, "    dc.w    $FFFF                       ; relocation flag (1 = absolute / no relocs)\n"},
  };
  for (const auto& c : cases) {
    EmbeddedPrgHeader h;
    h.absflag = c.absflag;
    const std::string text = render_embedded_prg_header(h);
    EXPECT_TRUE(text.ends_with(c.last)) << text;
    EXPECT_NE(text.find("    dc.l    $00000000                   ; .text size (0 bytes)\n"), std::string::npos);
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      const std::string_view line = std::string_view(text).substr(at, text.find('\n', at) - at);
      // Skips the opening comment line, whose semicolon comes straight after the indent and not in
      // the comment column.
      if (line.starts_with("    dc.")) {
        EXPECT_EQ(line.find(';'), 4u + 36u) << line;
      }
    }
  }
  EmbeddedPrgHeader h;
  h.reserved = 0x4D694E54;
  EXPECT_TRUE(render_embedded_prg_header_indented(h, "\t").starts_with("\t; Embedded GEMDOS executable header\n\tdc.w"));
  EXPECT_NE(render_embedded_prg_header_indented(h, "\t").find("\tdc.l    $4D694E54"), std::string::npos);
}

TEST(TextWalk, EmbeddedHeaderIsWrittenInPlaceOfItsBytes) {
  Bytes text = {0x60, 0x1A};
  text.resize(28, 0);
  text.push_back(0x4E);
  text.push_back(0x75);
  Walk w(text);
  // The header is keyed by its address in the program. Its fields are left at their defaults,
  // apart from the valid mark, and match the zero bytes after the magic word.
  w.context.embedded_headers = {{kBase, EmbeddedPrgHeader{.valid = true}}};
  const std::string listing = w.text();
  EXPECT_TRUE(listing.starts_with("    ; Embedded GEMDOS executable header\n")) << listing;
  // The walk resumes after the 28 header bytes, so the RTS behind them is decoded as code. None of
  // the header's own bytes appear a second time.
  EXPECT_TRUE(listing.ends_with("relocation flag (0 = relocs present)\n    RTS     \n")) << listing;
  EXPECT_EQ(w.data_ranges, (std::vector<DataRange>{{kBase, kBase + 28}}));
}

// A label inside an instruction turns the words before it into data: the
// first label target inside decides, before any symbol, and a label one
// byte in leaves the instruction whole. Labels at the item's own address or
// at its end are no reason.
TEST(TextWalk, LabelsInsideAnInstructionDecideWhereItGivesWay) {
  // MOVE.L #$4E714E71,D0, then RTS.
  const Bytes text = {0x20, 0x3C, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75};
  struct Case {
    const char* what;
    std::set<std::uint32_t> targets;
    std::vector<std::uint32_t> symbols;  // Text symbols: known addresses without a target
    std::vector<DataRange> data;
  };
  // The MOVE.L covers offsets 0 to 6. With the target at 4, the words at 0 and 2 become data even
  // when a symbol lies at 2, since targets are asked first. A target at 1 ends the search among
  // the targets, so the one at 4 no longer counts and the instruction stays whole. A symbol at 1
  // has no such effect, because the target at 4 is found before symbols are looked at.
  const Case cases[] = {
      {"nothing inside", {kBase, kBase + 6}, {kBase + 6}, {}},
      {"a target inside", {kBase + 4}, {}, {{kBase, kBase + 4}}},
      {"a symbol inside", {}, {kBase + 2}, {{kBase, kBase + 2}}},
      {"a target after a symbol", {kBase + 4}, {kBase + 2}, {{kBase, kBase + 4}}},
      {"a target one byte in, then another", {kBase + 1, kBase + 4}, {}, {}},
      {"a symbol one byte in, then a target", {kBase + 4}, {kBase + 1}, {{kBase, kBase + 4}}},
  };
  for (const Case& c : cases) {
    Walk w(text);
    std::vector<ProgramSymbol> symbols;
    for (const std::uint32_t a : c.symbols) {
      symbols.push_back({fmt::format("s{:X}", a), a, 0, true, SymbolSegment::Text});
    }
    w.context.label_symbols = symbols;
    w.context.label_targets = c.targets;
    const std::string listing = w.text();
    EXPECT_EQ(w.data_ranges, c.data) << c.what << "\n" << listing;
    // The two checks go together: MOVE.L is in the listing exactly when no range was reported as
    // data.
    EXPECT_EQ(listing.find("MOVE.L") != std::string::npos, c.data.empty()) << c.what << "\n" << listing;
  }
}

// A walked listing assembles back to the bytes it was made from.
TEST(TextWalk, ListingReassemblesWithTheGnuAssembler) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  const Bytes text = {
      0x20, 0x3C, 0x00, 0x00, 0x00, 0x12,  // MOVE.L #ptr,D0 (relocated)
      0x4E, 0x71,                          // NOP
      0x30, 0x3C, 0x4E, 0x71,              // MOVE.W #$4E71,D0 with a label inside
      0x4E, 0x41,                          // TRAP #1
      0x00, 0x00, 0x00, 0x06,              // relocated pointer
      0x4E, 0x75,                          // RTS
      0x12,                                // an odd byte at the end
  };
  // The relocated longs are the immediate at offset 2 and the pointer at offset 14. They hold $12
  // and 6, which are the RTS and the first NOP, and both of those addresses are among the label
  // targets below.
  Walk w(text, {kBase + 2, kBase + 14});
  // Offset 10 lies inside the MOVE.W that starts at 8, so the listing also has to reassemble
  // correctly where an instruction was split into data and code.
  w.context.label_targets = std::set<std::uint32_t>{kBase + 6, kBase + 10, kBase + 0x12};
  const std::string listing = w.text();
  // The process number in the name keeps test runs that go on at the same time from writing to the
  // same directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zuviz_walk_oracle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, which closes the file and
  // writes it out before the assembler reads it.
  std::ofstream(dir / "walk.s") << listing;
  // The listing uses Motorola syntax, hence the MRI mode. Linking at $10000 gives the labels their
  // load addresses, and the binary output format leaves out object file headers, so the result can
  // be compared byte by byte.
  const std::string cmd = "m68k-linux-gnu-as --mri -m68000 -o '" + (dir / "walk.o").string() +
                          "' '" + (dir / "walk.s").string() +
                          "' && m68k-linux-gnu-ld -Ttext=0x10000 -e 0x10000 --oformat=binary -o '" +
                          (dir / "walk.bin").string() + "' '" + (dir / "walk.o").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << listing;
  const auto assembled = vq::testing::read_file(dir / "walk.bin");
  // The output is already in memory, so the directory can go before the checks below and is
  // removed even if they fail.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(assembled);
  // Linked at the load base, the program holds its relocated values.
  EXPECT_EQ(*assembled, relocated_text_copy(w.image, static_cast<std::uint32_t>(text.size()),
                                            w.program.relocs, kBase))
      << listing;
}

}  // namespace
}  // namespace zuviz
