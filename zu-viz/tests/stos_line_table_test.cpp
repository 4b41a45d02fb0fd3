// The BASIC line table of a compiled STOS program, its comments, the line
// jumps, the relocation stream and the code entry points. No compiled
// program is at hand: texts are built from the table's record layout (line
// number word, stored offset long, end word $FFFF) and code is assembled at
// test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stos/stos_annotation.hpp"
#include "stos/stos_line_table.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::StosText;
using Records = std::vector<StosLineRecord>;

// A text without the layout marker.
StosText plain(std::size_t size = 400) {
  StosText text(size);
  text.bytes()[546 < size ? 546 : 0] = 0;
  return text;
}

TEST(StosLineRecords, ReadingRules) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> lines;
    std::size_t minimum;
    std::optional<Records> table;
  } cases[] = {
      {"two records", {{10, 100}, {20, 110}}, 1, Records{{10, 100}, {20, 110}}},
      {"one shared offset", {{10, 100}, {20, 100}}, 1, Records{{10, 100}, {20, 100}}},
      {"too few for the minimum", {{10, 100}}, 2, std::nullopt},
      {"one is enough with minimum 1", {{10, 100}}, 1, Records{{10, 100}}},
      {"a repeated line number", {{10, 100}, {10, 110}}, 1, std::nullopt},
      {"a falling line number", {{20, 100}, {10, 110}}, 1, std::nullopt},
      {"line number 0 first", {{0, 100}, {10, 110}}, 1, std::nullopt},
      {"line number 0 later", {{10, 100}, {0, 110}}, 1, std::nullopt},
      {"a falling offset", {{10, 110}, {20, 100}}, 1, std::nullopt},
      {"an odd offset", {{10, 100}, {20, 111}}, 1, std::nullopt},
      {"an offset past the text", {{10, 100}, {20, 398}}, 1, std::nullopt},
      {"the last usable offset", {{10, 100}, {20, 396}}, 1, Records{{10, 100}, {20, 396}}},
  };
  for (const Case& c : cases) {
    StosText text = plain();
    text.line_table(40, {});
    std::size_t at = 40;
    for (const auto& [line, offset] : c.lines) {
      text.put16(at, line).put32(at + 2, offset);
      at += 6;
    }
    text.put16(at, 0xFFFF);
    EXPECT_EQ(read_stos_line_records(text.bytes(), 40, c.minimum), c.table) << c.what;
  }
  StosText empty = plain();
  empty.put16(40, 0xFFFF);
  EXPECT_FALSE(read_stos_line_records(empty.bytes(), 40, 0).has_value());
  // The end word must lie inside the text.
  StosText open_end = plain(52);
  open_end.put16(40, 10).put32(42, 4).put16(46, 20).put32(48, 8);
  EXPECT_FALSE(read_stos_line_records(open_end.bytes(), 40, 1).has_value());
  EXPECT_FALSE(read_stos_line_records(open_end.bytes(), 1000, 1).has_value());
}

TEST(StosLineTable, FromTheLayoutThenByScan) {
  StosText text(1200);
  text.put32(162, 998).line_table(1000, {{5, 900}});
  EXPECT_EQ(parse_stos_line_table(text.bytes()), (Records{{5, 900}}));
  // A table at the layout's position whose first word is $FFFF: the scan
  // finds the one elsewhere (two records at least).
  text.put16(1000, 0xFFFF).line_table(1100, {{1, 858}, {2, 870}});
  EXPECT_EQ(parse_stos_line_table(text.bytes()), (Records{{1, 858}, {2, 870}}));
  text.line_table(1100, {{1, 858}});
  EXPECT_EQ(parse_stos_line_table(text.bytes()), std::nullopt);
}

TEST(StosLineTable, ScanKeepsTheLongestAndTheLaterOfEqualOnes) {
  StosText text = plain(600);
  text.line_table(10, {{1, 2}, {2, 4}, {3, 6}});
  text.line_table(100, {{10, 20}, {20, 22}, {30, 24}, {40, 26}, {50, 28}});
  text.line_table(200, {{1, 2}, {2, 4}, {3, 6}});
  EXPECT_EQ(parse_stos_line_table(text.bytes())->size(), 5u);
  EXPECT_EQ(parse_stos_line_table(text.bytes())->front(), (StosLineRecord{10, 20}));
  text.line_table(300, {{11, 30}, {21, 32}, {31, 34}, {41, 36}, {51, 38}});
  EXPECT_EQ(parse_stos_line_table(text.bytes())->front(), (StosLineRecord{11, 30}));
  // A table at an odd index is never read.
  StosText odd = plain(200);
  odd.line_table(11, {{1, 2}, {2, 4}});
  EXPECT_EQ(parse_stos_line_table(odd.bytes()), std::nullopt);
}

TEST(StosLineTable, ScanOfALongValidChain) {
  // Every record starts a valid chain up to the end word: reading the chain
  // again from every start would take some 2 x 10^9 steps here.
  StosText text = plain(600'000);
  std::size_t at = 0;
  std::uint16_t line = 1;
  for (; at + 12 < text.bytes().size() && line < 0xFFFE; at += 6, ++line) text.put16(at, line).put32(at + 2, 2);
  text.put16(at, 0xFFFF);
  const auto table = parse_stos_line_table(text.bytes());
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->size(), static_cast<std::size_t>(line - 1));
  EXPECT_EQ(table->back(), (StosLineRecord{static_cast<std::uint32_t>(line - 1), 2}));
}

TEST(StosLineComments, OneCommentPerLineStart) {
  StosText text = plain();
  text.line_table(100, {{10, 40}, {20, 40}, {30, 50}});
  const StosComments comments = stos_line_comments(text.bytes(), 0x10000);
  EXPECT_EQ(comments, (StosComments{{0x10000 + 42, "lines 10, 20"}, {0x10000 + 52, "line 30"}}));
  EXPECT_TRUE(stos_line_comments(plain().bytes(), 0x10000).empty());
}

constexpr std::uint32_t kBase = 0x20000;

// A text with a line table and, at text index 200, the assembled code.
std::optional<stos_test::CodeImage> jump_fixture(std::string_view code) {
  StosText text = plain(400);
  text.line_table(100, {{10, 198}, {20, 198}, {30, 300}});
  return stos_test::code_image(code, kBase, text.bytes(), 200);
}

TEST(StosLineJumps, GotoAndGosubToLineStarts) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto f = jump_fixture(
      " jmp (198).l\n jsr (300).l\n jmp (302).l\n jsr (%a0)\n move.l (300).l,%d0\n jmp (300).w\n nop");
  ASSERT_TRUE(f);
  const std::vector<std::uint32_t>& at = f->instructions;  // from base + 200 on
  const StosComments comments = stos_line_jump_comments(f->bytes, kBase, f->instructions, std::nullopt, f->context());
  EXPECT_EQ(comments, (StosComments{{at[0], "GOTO 10"}, {at[1], "GOSUB 30"}}));
  // Nothing at or after the stop address.
  EXPECT_EQ(stos_line_jump_comments(f->bytes, kBase, f->instructions, at[1], f->context()),
            (StosComments{{at[0], "GOTO 10"}}));
  // Nothing before the first line's code.
  const std::vector<std::uint32_t> early = {kBase + 199, at[1]};
  EXPECT_EQ(stos_line_jump_comments(f->bytes, kBase, early, std::nullopt, f->context()),
            (StosComments{{at[1], "GOSUB 30"}}));
  EXPECT_TRUE(stos_line_jump_comments(plain().bytes(), kBase, f->instructions, std::nullopt, f->context()).empty());
}

TEST(StosRelocationStream, EntriesAndTheirPositions) {
  StosText text = plain(300);
  const std::vector<std::uint8_t> stream = {0x01, 0x05, 0x83, 0x40, 0x7F, 0x00, 0x09};
  text.put_bytes(250, stream);
  const auto entries = read_stos_relocation_stream(text.bytes(), 250);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].position, 2u + 126 + 5);
  EXPECT_FALSE(entries[0].variable);
  EXPECT_EQ(entries[1].position, 2u + 126 + 5 + 3);
  EXPECT_TRUE(entries[1].variable);
  EXPECT_EQ(entries[1].type, 0x40);
  EXPECT_EQ(entries[2].position, 2u + 126 + 5 + 3 + 127);
  // A variable entry whose type byte lies past the text ends the walk.
  StosText cut = plain(300);
  cut.put_bytes(297, std::vector<std::uint8_t>{0x04, 0x00, 0x85});
  cut.bytes()[298] = 0x04;
  EXPECT_EQ(read_stos_relocation_stream(cut.bytes(), 297).size(), 2u);
  EXPECT_TRUE(read_stos_relocation_stream(cut.bytes(), 300).empty());
}

TEST(StosCodeEntries, ShortProgramByPattern) {
  // Under 548 bytes: the line starts and the targets of JSR/JMP abs.L whose
  // two bytes before the target are zero.
  StosText text = plain(300);
  text.line_table(100, {{10, 150}, {20, 160}});
  const std::uint8_t jsr_good[] = {0x4E, 0xB9, 0x00, 0x00, 0x00, 0xC8};  // 200, zero word at 200
  const std::uint8_t jmp_good[] = {0x4E, 0xF9, 0x00, 0x00, 0x00, 0xD0};  // 208
  const std::uint8_t jsr_busy[] = {0x4E, 0xB9, 0x00, 0x00, 0x00, 0xDC};  // 220: the word at 220 is not 0
  const std::uint8_t jsr_odd[] = {0x4E, 0xB9, 0x00, 0x00, 0x00, 0xC9};
  const std::uint8_t jsr_far[] = {0x4E, 0xB9, 0x00, 0x00, 0x01, 0x2A};  // 298 + 4 > 300
  const std::uint8_t jsr_misaligned[] = {0x4E, 0xB9, 0x00, 0x00, 0x00, 0xE8};
  text.put_bytes(20, jsr_good).put_bytes(26, jmp_good).put_bytes(32, jsr_busy).put_bytes(38, jsr_odd);
  text.put_bytes(44, jsr_far).put_bytes(51, jsr_misaligned).put16(220, 0x4E75);
  EXPECT_EQ(collect_stos_line_offsets(text.bytes()), (std::vector<std::uint32_t>{150, 160, 200, 208}));
  EXPECT_TRUE(collect_stos_line_offsets(std::vector<std::uint8_t>(5, 0)).empty());
}

TEST(StosCodeEntries, LayoutProgramByRelocationStream) {
  StosText text(1400);
  text.put32(162, 1098).line_table(1100, {{10, 900}});
  text.put32(158, 1000);                       // error handler
  text.put32(194, 950).put32(194 + 8, 951);    // slot A, and an odd slot C
  text.put32(194 + 100, 1398);                 // slot Z, past the text
  // JSRs at 880 (relocated) and 890 (not in the stream), and a relocated
  // long at 920 that is no JSR.
  const std::uint8_t jsr_a[] = {0x4E, 0xB9, 0x00, 0x00, 0x03, 0xE8};  // 1000
  const std::uint8_t jsr_b[] = {0x4E, 0xB9, 0x00, 0x00, 0x03, 0xF0};  // 1008
  const std::uint8_t move[] = {0x20, 0x39, 0x00, 0x00, 0x03, 0xF8};   // 1016
  text.put_bytes(880, jsr_a).put_bytes(890, jsr_b).put_bytes(918, move);
  // The stream from text index 1200; its position starts at 2.
  std::vector<std::uint8_t> stream(6, 0x01);  // p = 2 + 6 * 126 = 758
  stream.push_back(0x7C);                     // p = 882: the JSR's long
  stream.push_back(0x82);                     // p = 884: a variable entry
  stream.push_back(0x80);
  stream.push_back(0x24);                     // p = 920: the MOVE's long
  stream.push_back(0x00);
  text.put32(150, 1198).put_bytes(1200, stream);
  EXPECT_EQ(collect_stos_line_offsets(text.bytes()), (std::vector<std::uint32_t>{900, 950, 1000}));
  // Without a relocation table the pattern scan runs instead.
  text.put32(150, 0);
  text.put16(1006, 0);
  EXPECT_EQ(collect_stos_line_offsets(text.bytes()), (std::vector<std::uint32_t>{900, 950, 1000, 1008}));
}

}  // namespace
}  // namespace zuviz
