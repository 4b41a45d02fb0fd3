// The styled inspect view of an object: the unknown type line, the summary
// mode, the row forms of sections and relocations, and which sections the
// views and the present analyses give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/object_view.hpp"

namespace zuviz {
namespace {

// The expected texts show what this style changes and what it leaves alone: tables are drawn with
// +, - and |, while headings and the title line keep their U+00B7 middle dot even with unicode
// off.
constexpr ViewStyle kAscii{.colour = false, .unicode = false};

// One section, one symbol and three relocations, with values picked for their printed form: 1234
// must come out as 1,234, the symbol size 1500 as 1,500 and the flags 6 as 0x6. Several expected
// tables below spell these values out, so a change here means changing them too.
vq::link::ObjectRows sample_rows() {
  vq::link::ObjectRows rows;
  rows.sections = {{.name = ".text", .kind = "TEXT", .size = 1234, .align = 4, .flags = 6}};
  rows.symbols = {{.name = "_main", .binding = "global", .section = ".text", .value = 0x10, .size = 1500}};
  // The offsets and addends cover the forms of a site and a target. Offset 2 is padded to 0x0002,
  // while 0x12345 keeps its five digits; addend 0 prints the bare symbol, -8 gives "_buf -8" and 4
  // gives "_tab +4".
  rows.relocs = {{.section = ".text", .symbol = "_puts", .type = "R_68K_32", .offset = 2, .addend = 0},
                 {.section = ".text", .symbol = "_buf", .type = "R_68K_32", .offset = 0x12345, .addend = -8},
                 {.section = ".text", .symbol = "_tab", .type = "R_68K_PC16", .offset = 0x20, .addend = 4}};
  return rows;
}

// Asks for the header and the section table in summary mode, which also brings the closing
// "tables" list of counts.
InspectSelection summary() {
  InspectSelection s;
  s.header = s.sections = true;
  s.mode = InspectMode::Summary;
  return s;
}

// Starts with no view chosen, so each test switches on just the views it wants to see.
InspectSelection views() {
  InspectSelection s;
  s.mode = InspectMode::Views;
  return s;
}

// The selection asks for header and sections and the style has colour and unicode on, yet the
// whole output must equal one plain line. Type code 4 therefore ends the view before the format
// name, the rows or the styling come into play.
TEST(ObjectView, UnknownTypeIsOneUnstyledLine) {
  const ObjectViewFacts facts{.format_name = "DRI m68k", .type_code = 4, .entry = 0, .functions = {}, .cycles = {},
                              .strings = {}, .cpu = {}};
  EXPECT_EQ(inspect_object_view(facts, summary(), sample_rows(), {.colour = true, .unicode = true}),
            "=== ELF32-BE (unknown e_type 4) ===\n");
}

// The text is compared whole, so column widths, blank lines and the order of the blocks are all
// fixed here. Type code 1 gives "ET_REL object", and entry 0 leaves the entry row out of the first
// table.
TEST(ObjectView, SummaryModeShowsOverviewSectionsAndTables) {
  ObjectViewFacts facts{.format_name = "ELF32-BE m68k", .type_code = 1, .entry = 0, .functions = {}, .cycles = {},
                        .strings = {}, .cpu = {}};
  facts.functions = std::vector<FunctionRecord>{{0x10, ".text", "_main", 40}, {0x40, ".text", "_f", 8}};
  // One cycle entry stands against two functions, yet the cycles row below expects 2: the count
  // shown there matches the functions listed, not the entries given here.
  facts.cycles = std::vector<CycleEntry>{{0x10, "_main", 100}};
  EXPECT_EQ(inspect_object_view(facts, summary(), sample_rows(), kAscii),
            "ELF32-BE m68k  \u00B7  ET_REL object\n"
            "+----------+-------+\n"
            "| field    | value |\n"
            "+----------+-------+\n"
            "| sections |     1 |\n"
            "| symbols  |     1 |\n"
            "| relocs   |     3 |\n"
            "+----------+-------+\n"
            "\n"
            "sections\n"
            "+-------+------+-------+-------+-------+\n"
            "| name  | kind | bytes | align | flags |\n"
            "+-------+------+-------+-------+-------+\n"
            "| .text | TEXT | 1,234 |     4 |   0x6 |\n"
            "+-------+------+-------+-------+-------+\n"
            "\n"
            "tables  \u00B7  pass --inspect <view> for a listing\n"
            "+-----------+---------+---------------------+\n"
            "| table     | entries | view                |\n"
            "+-----------+---------+---------------------+\n"
            "| symbols   |       1 | --inspect symbols   |\n"
            "| relocs    |       3 | --inspect relocs    |\n"
            "| functions |       2 | --inspect functions |\n"
            "| cycles    |       2 | --inspect cycles    |\n"
            "+-----------+---------+---------------------+\n");
  // A nonzero entry adds its own row, printed as eight hex digits; the search string ends in a
  // newline so that the row is matched to its end.
  facts.entry = 0x10;
  EXPECT_NE(inspect_object_view(facts, summary(), sample_rows(), kAscii).find("| entry    | 0x00000010 |\n"),
            std::string::npos);
}

// Checks order by comparing heading positions: symbols, functions, cycles, then strings, with
// relocs closing the text.
TEST(ObjectView, ListedViewsInTheirOrderWithoutTheSummary) {
  // The strings field holds an empty list instead of {}, which is why the view prints a heading
  // with 0 strings.
  ObjectViewFacts facts{.format_name = "DRI m68k", .type_code = 2, .entry = 0, .functions = {}, .cycles = {},
                        .strings = std::vector<StringCandidate>{}, .cpu = {}};
  InspectSelection sel = views();
  sel.relocs = sel.symbols = sel.functions = sel.cycles = true;
  // The strings view is requested by giving it settings, here the defaults, not by a flag like the
  // four views above.
  sel.strings_settings = StringsOptions{};
  const std::string text = inspect_object_view(facts, sel, sample_rows(), kAscii);
  EXPECT_EQ(text.find("tables"), std::string::npos);
  const auto at = [&text](std::string_view heading) { return text.find(heading); };
  EXPECT_LT(at("symbols  \u00B7  1 entries\n"), at("functions  \u00B7  0 recovered entries\n"));
  EXPECT_LT(at("functions  \u00B7  0 recovered entries\n"), at("cycles  \u00B7  0 functions  \u00B7  M68000 static costs\n"));
  // An empty string list is the heading alone.
  EXPECT_NE(text.find("\n\nstrings  \u00B7  0 strings\n\nrelocs  \u00B7  3 entries\n"), std::string::npos) << text;
  // Rows keep the order of the input and are not sorted by offset: 0x12345 stands before 0x0020.
  // Matching at the end of the text also proves that nothing follows the relocations.
  EXPECT_TRUE(text.ends_with("relocs  \u00B7  3 entries\n"
                             "+---------------+------------+---------+\n"
                             "| site          | type       | symbol  |\n"
                             "+---------------+------------+---------+\n"
                             "| .text+0x0002  | R_68K_32   | _puts   |\n"
                             "| .text+0x12345 | R_68K_32   | _buf -8 |\n"
                             "| .text+0x0020  | R_68K_PC16 | _tab +4 |\n"
                             "+---------------+------------+---------+\n"))
      << text;
  EXPECT_NE(text.find("| 0x00000010 | global | .text   | _main | 1,500 |"), std::string::npos) << text;
  // A fresh selection drops the earlier flags, so this run shows that a single view comes without
  // the tables list as well.
  sel = views();
  sel.symbols = true;
  EXPECT_EQ(inspect_object_view(facts, sel, sample_rows(), kAscii).find("tables"), std::string::npos);
}

// Asking for the view is not enough: without a report the result is the empty string, with no
// heading. Once a report is filled in, the same selection prints it.
TEST(ObjectView, CpuRequirementsOnlyWithAReport) {
  ObjectViewFacts facts{.format_name = "GST m68k", .type_code = 1, .entry = 0, .functions = {}, .cycles = {},
                        .strings = {}, .cpu = {}};
  InspectSelection sel = views();
  sel.cpu = true;
  EXPECT_EQ(inspect_object_view(facts, sel, sample_rows(), kAscii), "");
  CpuReport cpu;
  cpu.min_cpu = "68020";
  cpu.non_68000_count = 60;
  // Sixty rows, ten over the fifty that are listed, with addresses four bytes apart from 0 to 236.
  for (std::uint32_t i = 0; i < 60; ++i) cpu.non_68000_insns.push_back({i * 4, "MULS.L D0,D1", "68020", "long multiply"});
  facts.cpu = cpu;
  const std::string text = inspect_object_view(facts, sel, sample_rows(), kAscii);
  EXPECT_TRUE(text.starts_with("cpu requirements  \u00B7  minimum 68020  \u00B7  fpu: none\n")) << text;
  EXPECT_NE(text.find("\n\nnon-68000 instructions  \u00B7  first 50\n"), std::string::npos);
  std::size_t rows = 0;
  // Counts rows by their mnemonic, which stands once in each row. Searching on from at + 1 keeps
  // the loop moving, and npos ends it after the last match.
  for (std::size_t at = text.find("MULS.L"); at != std::string::npos; at = text.find("MULS.L", at + 1)) ++rows;
  EXPECT_EQ(rows, 50u);
}

}  // namespace
}  // namespace zuviz
