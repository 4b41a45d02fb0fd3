#include "vq/dsp_dis/segment.hpp"

#include <gtest/gtest.h>

#include "word_fixtures.hpp"

#include <vector>

namespace vq::dsp_dis {
namespace {

constexpr std::uint32_t kNop = 0x000000;
constexpr std::uint32_t kRts = 0x00000C;

using testing::program_of;

std::vector<DspStringRun> runs_of(const DspProgram& program) {
  const auto targets = collect_dsp_targets(program);
  const auto untargeted = collect_untargeted_symbols(program, targets);
  const WordRun run = collect_word_runs(program.p_words).front();
  return find_dsp_string_runs(run.start, run.words, targets, untargeted, walk_dsp_code(program));
}

TEST(DspStrings, TextWords) {
  EXPECT_TRUE(is_dsp_text_word(0x414243));
  EXPECT_TRUE(is_dsp_text_word(0x410000));
  EXPECT_TRUE(is_dsp_text_word(0x414200));
  EXPECT_TRUE(is_dsp_text_word(0x090A0D));
  EXPECT_FALSE(is_dsp_text_word(0x41000A));  // a zero middle byte needs a zero low byte
  EXPECT_FALSE(is_dsp_text_word(0x004142));
  EXPECT_FALSE(is_dsp_text_word(0x7F4142));
  EXPECT_FALSE(is_dsp_text_word(0x411F42));
}

TEST(DspStrings, WhereRunsBeginAndEnd) {
  const std::uint32_t abc = 0x414243, def = 0x444546, g = 0x470000;
  // After RTS: "ABCDEFG" in three words is one run.
  EXPECT_EQ(runs_of(program_of({kRts, abc, def, g, kRts}, 0x100)), (std::vector<DspStringRun>{{1, 3}}));
  // A single text word between instructions is not a string.
  EXPECT_TRUE(runs_of(program_of({kRts, abc, kRts}, 0x100)).empty());
  // The vector slots are label targets: no string at P:$0000.
  EXPECT_TRUE(runs_of(program_of({abc, def, g}, 0)).empty());
  // After an ordinary instruction no string begins...
  EXPECT_TRUE(runs_of(program_of({kRts, 0x200013, abc, def}, 0x100)).empty());
  // ...unless a symbol names the address.
  DspProgram named = program_of({kRts, 0x200013, abc, def}, 0x100);
  named.symbols.push_back({"TEXT", 0x102, false, DspSymbolSpace::P});
  EXPECT_EQ(runs_of(named), (std::vector<DspStringRun>{{2, 2}}));
  named.symbols.back().space = DspSymbolSpace::X;
  EXPECT_TRUE(runs_of(named).empty());
  // NOPs after RTS keep the door open.
  EXPECT_EQ(runs_of(program_of({kRts, kNop, kNop, abc, def}, 0x100)), (std::vector<DspStringRun>{{3, 2}}));
  // A jump target stops a run (and no string begins there); a symbol
  // inside it does not.
  DspProgram jumped = program_of({kRts, abc, def, abc, def, 0x0C0103}, 0x100);
  EXPECT_EQ(runs_of(jumped), (std::vector<DspStringRun>{{1, 2}}));
  DspProgram symbol = program_of({kRts, abc, def, abc, def, kRts}, 0x100);
  symbol.symbols.push_back({"MID", 0x103, false, DspSymbolSpace::None});
  EXPECT_EQ(runs_of(symbol), (std::vector<DspStringRun>{{1, 4}}));
  // A DO end is a target as well.
  EXPECT_EQ(runs_of(program_of({kRts, abc, def, abc, 0x060380, 0x000102}, 0x100)), (std::vector<DspStringRun>{{1, 2}}));
}

// Text-like words that execute are instructions: BCLR #0,X:(R0)+ is
// $0A5800 ("\nX") and BCLR #5,Y:(R1)-N1 $0A4145 ("\nAE").
TEST(DspStrings, WordsTheWalkReachesStayCode) {
  const std::uint32_t bclr_x = 0x0A5800, bclr_y = 0x0A4145, abc = 0x414243;
  struct Case {
    const char* what;
    DspProgram program;
    std::vector<DspStringRun> runs;
  };
  DspProgram from_entry = program_of({kRts, bclr_x, bclr_y, kRts, abc, abc, kRts}, 0x100);
  from_entry.start = DspStart{"MAIN", 0x101};
  DspProgram elsewhere = program_of({kRts, bclr_x, bclr_y, kRts}, 0x100);
  elsewhere.start = DspStart{"MAIN", 0x100};
  const Case cases[] = {
      // Nothing is reached: the run begins with code, up to its RTS.
      {"run start", program_of({bclr_x, bclr_y, kRts, abc, abc, kRts}, 0x100), {{3, 2}}},
      // The entry follows an RTS and is no jump target.
      {"entry", from_entry, {{4, 2}}},
      // Words after an RTS that nothing reaches may still be text.
      {"unreached", elsewhere, {{1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_of(c.program), c.runs) << c.what;
}

TEST(DspStrings, EscapedText) {
  EXPECT_EQ(escape_dsp_text(std::vector<std::uint32_t>{0x225C41}), "\\\"\\\\A");
  EXPECT_EQ(escape_dsp_text(std::vector<std::uint32_t>{0x410042, 0x434445}), "A");
  EXPECT_EQ(escape_dsp_text(std::vector<std::uint32_t>{0x090A0D, 0x7F2001}), "\\t\\n\\r. .");
  EXPECT_EQ(escape_dsp_text(std::vector<std::uint32_t>{}), "");
}

TEST(DspSegments, TablesStringsAndCode) {
  const std::vector<std::uint32_t> words = {kRts, 0x414243, 0x444546, 0, 0, 0, 0, kRts};
  JumpTable table;
  table.entries.resize(2);
  table.start = 0x103;
  DspPJumpTables tables = {{0x103, &table}};
  const std::set<std::uint32_t> none;
  auto kinds = [](const std::vector<DspSegment>& segments) {
    std::string out;
    for (const DspSegment& s : segments) {
      out += fmt::format("{}@{:X}+{} ", static_cast<int>(s.kind), s.start, s.words.size());
    }
    return out;
  };
  EXPECT_EQ(kinds(segment_dsp_run(0x100, words, none, none, none, true, tables, nullptr)),
            "0@100+1 2@101+2 3@103+2 0@105+3 ");
  EXPECT_EQ(kinds(segment_dsp_run(0x100, words, none, none, none, false, tables, nullptr)), "0@100+3 3@103+2 0@105+3 ");
  // A string that overlaps a table is dropped.
  table.start = 0x102;
  tables = {{0x102, &table}};
  EXPECT_EQ(kinds(segment_dsp_run(0x100, words, none, none, none, true, tables, nullptr)), "0@100+2 3@102+2 0@104+4 ");
  // A table inside an earlier one is skipped; a table past the run is cut.
  JumpTable inner = table;
  inner.start = 0x103;
  JumpTable late = table;
  late.start = 0x107;
  tables = {{0x102, &table}, {0x103, &inner}, {0x107, &late}};
  EXPECT_EQ(kinds(segment_dsp_run(0x100, words, none, none, none, false, tables, nullptr)),
            "0@100+2 3@102+2 0@104+3 3@107+1 ");
  // With a reached set only code and unreached stretches.
  const std::set<std::uint32_t> reached = {0x100, 0x101, 0x104};
  EXPECT_EQ(kinds(segment_dsp_run(0x100, words, none, none, none, true, tables, &reached)),
            "0@100+2 1@102+2 0@104+1 1@105+3 ");
  EXPECT_EQ(kinds(segment_dsp_run(0x100, words, none, none, none, true, tables, &none)), "1@100+8 ");
}

TEST(DspSegments, TargetsAndUntargetedSymbols) {
  DspProgram program = program_of({0x0C0123, 0x0AA983, 0x000140, 0x0A0018, 0x000150, 0x060380, 0x00FFFF}, 0x100);
  program.symbols = {{"HIT", 0x123, false, DspSymbolSpace::P}, {"FREE", 0x200, false, DspSymbolSpace::None},
                     {"XVAR", 0x300, false, DspSymbolSpace::X}};
  const auto targets = collect_dsp_targets(program);
  EXPECT_TRUE(targets.contains(0));
  EXPECT_TRUE(targets.contains(63));
  EXPECT_FALSE(targets.contains(64));
  EXPECT_TRUE(targets.contains(0x123));   // 12-bit jump, no instruction there needed
  EXPECT_TRUE(targets.contains(0x140));   // bit jump
  EXPECT_FALSE(targets.contains(0x150));  // BCLR #24 is no jump, and bit 24 no bit
  EXPECT_TRUE(targets.contains(0x0000));  // the DO end wraps
  EXPECT_EQ(collect_untargeted_symbols(program, targets), (std::set<std::uint32_t>{0x200}));
}

}  // namespace
}  // namespace vq::dsp_dis
