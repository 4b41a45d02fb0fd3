// The styled inspect views of programs, CPX modules and archives, and the
// rows every view shares: section order and separation, the header of each
// kind, relocation targets, regions, the service sections with their
// remark lines, the CPX header and the archive member table, and the corpus
// programs drawn end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "drivers/report_analyses.hpp"
#include "input/tos_loader.hpp"
#include "report/archive_view.hpp"
#include "report/program_view.hpp"
#include "report/table.hpp"
#include "report/view_rows.hpp"
#include "report_fixtures.hpp"

namespace zuviz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::kReportBase;

// Most expected texts use this style: frames of +, - and |, and no escape codes. The middle dot of
// the headings is printed even here.
constexpr ViewStyle kAscii{.colour = false, .unicode = false};

using testing::bare;
using testing::make_prg;
using testing::nops;
using testing::put_be16;
using testing::put_be32;
using testing::views;

TosProgram load(const Bytes& file) { return testing::load_report_program(file); }

// getline drops the line ends, and a closing line end adds no extra entry. Blank lines between
// sections stay in the list as empty strings, so callers must test for empty before they look at a
// first character.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The heading lines of a view (those with the middle dot and no frame).
std::vector<std::string> headings_of(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    // This works for ASCII frames without colour only, because the first byte tells frames and
    // rows apart from headings. A heading without a middle dot, such as the bare "sections", is
    // not found.
    if (!line.empty() && line[0] != '|' && line[0] != '+' && line.find("\u00B7") != std::string::npos) {
      out.push_back(line);
    }
  }
  return out;
}

// Shortens the calls of the tests below: unless a test passes them, there are no regions and the
// style is plain ASCII.
std::string view(const ReportAnalyses& analyses, const Bytes& file, const TosProgram& program,
                 const InspectSelection& sel, const std::optional<std::vector<Region>>& regions = std::nullopt,
                 ViewStyle style = kAscii) {
  return inspect_tos_view(analyses, file, program, sel, regions, style);
}

TEST(ViewRows, SharedRowsAndCellForms) {
  // The two-column example, verbatim.
  TextTable t{.headers = {"field", "value"}, .right_aligned = {false, true}, .rows = {{"entry", "0x00010000"}},
              .footer = {}};
  // Each column is as wide as its widest cell, and the header cell is aligned like the rows:
  // "value" is pushed right to the ten characters of the address.
  EXPECT_EQ(render_table(t, false),
            "+-------+------------+\n"
            "| field |      value |\n"
            "+-------+------------+\n"
            "| entry | 0x00010000 |\n"
            "+-------+------------+\n");

  struct Case {
    StringSegment segment;
    std::string label;
  };
  // Section names are cut to eight characters, counted as characters and not as bytes: nine
  // two-byte letters leave eight whole ones, where a cut after eight bytes would leave four.
  const std::vector<Case> segments{{SegmentText{}, "TEXT"},
                                   {SegmentData{}, "DATA"},
                                   {SegmentUnknown{}, "UNKNOWN"},
                                   {SegmentSection{".text.startup"}, ".text.st"},
                                   {SegmentSection{".data"}, ".data"},
                                   {SegmentSection{"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
                                    "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"}};
  for (const Case& c : segments) EXPECT_EQ(format_segment_label(c.segment), c.label) << c.label;

  StringCandidate s;
  s.text = "a\r\nb\x07";
  s.addr = 0x10020;
  s.segment = SegmentData{};
  s.bytes_len = 1234;
  s.referenced = true;
  EXPECT_EQ(string_rows_table(std::vector{s}).rows.at(0),
            (std::vector<std::string>{"a\\r\\nb\\u{7}", "0x00010020", "DATA", "1,234", "Y", ""}));

  // A shared section and name gets the address on both rows.
  const std::vector<FunctionRecord> functions{{0x10000, "TEXT", "f", 10}, {0x10010, "TEXT", "f", 20},
                                              {0x10020, std::nullopt, "g", 1000}};
  // The address is added only where section and name occur more than once. The third function has
  // a name of its own and no section, so it shows as plain "g".
  const TextTable f = function_rows_table(functions);
  ASSERT_EQ(f.rows.size(), 3u);
  EXPECT_EQ(f.rows[0], (std::vector<std::string>{"0x00010000", "TEXT::f [$00010000]", "10"}));
  EXPECT_EQ(f.rows[1][1], "TEXT::f [$00010010]");
  EXPECT_EQ(f.rows[2], (std::vector<std::string>{"0x00010020", "g", "1,000"}));

  // A remark line's reset follows its line end; without colour nothing is
  // painted.
  std::string remark;
  push_remark_line(remark, {.colour = true, .unicode = true}, "x");
  EXPECT_EQ(remark, "\x1b[2mx\n\x1b[0m");
  remark.clear();
  push_remark_line(remark, kAscii, "x");
  EXPECT_EQ(remark, "x\n");
}

TEST(ProgramView, BareInspectShowsHeaderSectionsAndTables) {
  // Sixteen zero bytes of text, four bytes of data and one relocation at text offset 2. The
  // ranges, sizes and the relocs count of 1 expected below all follow from these.
  const Bytes file = make_prg(Bytes(16, 0), {0, 0, 0, 0}, {2});
  const TosProgram p = load(file);
  const std::string text = view(base_report_analyses(), file, p, bare());
  const auto heads = headings_of(text);
  // ASSERT and not EXPECT, because the lines after it index the list and would read past its end
  // if a heading were missing.
  ASSERT_EQ(heads.size(), 3u) << text;
  EXPECT_EQ(heads[0], "header  \u00B7  load base 0x00010000");
  // Only the start is compared, so the entropy figures are left out of this test; the heading test
  // further down pins their format.
  EXPECT_TRUE(heads[1].starts_with("sections  \u00B7  entropy .text ")) << heads[1];
  EXPECT_EQ(heads[2], "tables  \u00B7  pass --inspect <view> for a listing");
  EXPECT_TRUE(text.starts_with("header  ")) << "the first section starts on the first line";
  // The empty line belongs between two sections and not before the first, which the check above
  // covers.
  EXPECT_NE(text.find("+--------------+----------------------------------+\n\nsections"), std::string::npos)
      << "one empty line between";
  EXPECT_NE(text.find("| magic        | 0x601A (TOS executable)          |\n"
                      "| text         | 16 bytes                         |\n"
                      "| data         | 4 bytes                          |\n"
                      "| bss          | 0 bytes                          |\n"
                      "| symbols      | 0 bytes  (0 entries)             |\n"
                      "| flags        | 0x00000000                       |\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("|   tpa        | 128 KiB (TT-RAM limit, nibble 0) |\n"
                      "| relocation   | present                          |\n"),
            std::string::npos);
  // The sections follow one another without a gap and the end address is exclusive: text from
  // 0x10000 plus 16 ends at 0x10010, where data starts. The empty bss starts and ends at 0x10014.
  EXPECT_NE(text.find("| .text   | 0x00010000 | 0x00010010 |    16 |\n"
                      "| .data   | 0x00010010 | 0x00010014 |     4 |\n"
                      "| .bss    | 0x00010014 | 0x00010014 |     0 |\n"),
            std::string::npos)
      << text;
  // Without the listing run the analysis finds no function, and says so by
  // its counts, not by a missing row.
  EXPECT_TRUE(text.ends_with("+-----------+---------+---------------------+\n"
                             "| table     | entries | view                |\n"
                             "+-----------+---------+---------------------+\n"
                             "| symbols   |       0 | --inspect symbols   |\n"
                             "| relocs    |       1 | --inspect relocs    |\n"
                             "| functions |       0 | --inspect functions |\n"
                             "| cycles    |       0 | --inspect cycles    |\n"
                             "| strings   |       0 | --inspect strings   |\n"
                             "+-----------+---------+---------------------+\n"))
      << text;
  const auto lines = lines_of(text);
  std::vector<std::string> table_names;
  for (const std::string& line : lines) {
    // Skips the "| " in front and takes nine characters, the length of "functions", the longest
    // name. Shorter names therefore keep their padding blanks in the expected list.
    if (line.find("| --inspect ") != std::string::npos) table_names.push_back(line.substr(2, 9));
  }
  EXPECT_EQ(table_names, (std::vector<std::string>{"symbols  ", "relocs   ", "functions", "cycles   ", "strings  "}));
}

TEST(ProgramView, SectionsFollowTheFixedOrderAndKinds) {
  const Bytes file = make_prg(nops(8), {}, {});
  TosProgram p = load(file);
  // No service is set here. The sections that would use one still have to appear with their
  // headings.
  const ReportAnalyses none;
  InspectSelection sel = views();
  // Relocs and header are both chosen, and the header must come first: the view has its own fixed
  // order.
  sel.relocs = sel.header = true;
  auto heads = headings_of(view(none, file, p, sel));
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[0].starts_with("header  "));
  EXPECT_EQ(heads[1], "relocs  \u00B7  0 entries");

  InspectSelection all = views();
  all.header = all.sections = all.symbols = all.relocs = all.functions = all.cycles = all.cpu = all.embedded_dsp = true;
  // Strings have no plain switch; the section is chosen by giving it settings.
  all.strings_settings = StringsOptions{};
  std::vector<std::string> titles;
  // The title ends at the first double blank. Where a heading has none, find gives npos and substr
  // keeps the whole line.
  for (const std::string& h : headings_of(view(none, file, p, all))) titles.push_back(h.substr(0, h.find("  ")));
  EXPECT_EQ(titles, (std::vector<std::string>{"header", "sections", "symbols", "functions", "cycles", "strings",
                                              "relocs", "cpu requirements", "embedded dsp binaries"}));

  InspectSelection disk_only = views();
  disk_only.disk = true;
  // The disk choice has no section in this view, so alone it gives an empty text, without even a
  // line end.
  EXPECT_EQ(view(none, file, p, disk_only), "");

  InspectSelection header = views();
  header.header = true;
  // Only the kind is changed after loading. The bytes are still those of a program, yet the header
  // table shrinks to one row that points to the object diagnostics.
  p.kind = InputKind::Cpx;
  EXPECT_EQ(view(none, file, p, header),
            "header  \u00B7  load base 0x00010000\n"
            "+-------+------------------------+\n"
            "| field | value                  |\n"
            "+-------+------------------------+\n"
            "| kind  | see object diagnostics |\n"
            "+-------+------------------------+\n");

  // The file holds 28 bytes in front of the 64 image bytes. The size row must show the 64 of the
  // program and not the 92 of the whole file.
  Bytes raw(28, 0);
  for (int i = 0; i < 64; ++i) raw.push_back(0x4E);
  const TosProgram image = raw_image_program(0xFC0000, 64);
  EXPECT_EQ(view(none, raw, image, header),
            "raw  \u00B7  load base 0x00FC0000\n"
            "+-------+------------+\n"
            "| field | value      |\n"
            "+-------+------------+\n"
            "| org   | 0x00FC0000 |\n"
            "| size  | 64 bytes   |\n"
            "+-------+------------+\n");
}

TEST(ProgramView, HeaderRowsOfSymbolTablesAndAbsolutePrograms) {
  const Bytes file = make_prg(nops(4), {}, {});
  TosProgram p = load(file);
  InspectSelection sel = views();
  sel.header = sel.relocs = true;
  // A symbol entry takes 14 bytes and the count is rounded down: 140 / 14 is 10, and 150 / 14 is
  // 10 with 10 bytes left over. The file itself has no symbols, so the row comes from the size
  // field alone.
  for (const std::uint32_t size : {140u, 150u}) {
    p.sym_size = size;
    EXPECT_NE(view({}, file, p, sel).find(fmt::format("| symbols      | {} bytes  (10 entries) ", size)),
              std::string::npos);
  }
  p.has_relocs = false;
  const std::string text = view({}, file, p, sel);
  EXPECT_NE(text.find("| relocation   | none (absolute)  "), std::string::npos) << text;
  // A relocation table without rows keeps its header and frame, so two frame lines meet at the
  // end.
  EXPECT_TRUE(text.ends_with("relocs  \u00B7  0 entries\n"
                             "+-------+--------+\n"
                             "| field | target |\n"
                             "+-------+--------+\n"
                             "+-------+--------+\n"))
      << text;
}

TEST(ProgramView, SectionDiagnosticsHeading) {
  const Bytes file = make_prg(nops(4), {}, {});
  const TosProgram p = load(file);
  ProgramReport report;
  // The figures are put into the report by hand, so this tests only how they are written: two
  // decimals each, and one bracketed mark for each of the two flags that is set.
  report.section_diagnostics =
      SectionDiagnostics{.text_entropy = 7.9, .data_entropy = 0, .high_entropy = true, .relocs_per_kb = 0,
                         .low_reloc_density = true};
  InspectSelection sel = views();
  sel.sections = true;
  EXPECT_TRUE(render_program_view({}, report, file, p, sel, std::nullopt, kAscii)
                  .starts_with("sections  \u00B7  entropy .text 7.90 b/B, .data 0.00 b/B  \u00B7  relocs 0.00/KiB"
                               "  [high entropy]  [low reloc density]\n"));
  report.section_diagnostics.reset();
  // Without diagnostics the heading is the bare title, and the table frame starts on the next
  // line.
  EXPECT_TRUE(render_program_view({}, report, file, p, sel, std::nullopt, kAscii).starts_with("sections\n+"));
}

TEST(ProgramView, RelocationTargetsNameSectionSymbolsOnly) {
  // move.l #$00000008,d0 at $10000: the long at text offset 2 is relocated.
  const Bytes text{0x20, 0x3C, 0x00, 0x00, 0x00, 0x08, 0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x71};
  // The stored long is 8 and the load base 0x10000, so the relocation at text offset 2 points to
  // 0x00010008.
  const Bytes file = make_prg(text, {}, {2});
  TosProgram p = load(file);
  p.relocs.push_back(kReportBase - 2);       // below the load base: no long is read
  p.relocs.push_back(kReportBase + 0x1000);  // beyond the file
  // This symbol has exactly the target's address but is absolute. An absolute value is no place in
  // a section, so it must not name the target.
  p.symbols.push_back({.name = "absolute", .value = kReportBase + 8, .type_word = 0x4000, .global = true,
                       .segment = SymbolSegment::Abs});
  InspectSelection sel = views();
  sel.relocs = true;
  // The rows keep the order of the relocation list and are not sorted by address. The two fields
  // outside the file show the load base as their target, the same as a stored long of zero would
  // give.
  EXPECT_EQ(view({}, file, p, sel),
            "relocs  \u00B7  3 entries\n"
            "+------------+------------+\n"
            "|      field | target     |\n"
            "+------------+------------+\n"
            "| 0x00010002 | 0x00010008 |\n"
            "| 0x0000FFFE | 0x00010000 |\n"
            "| 0x00011000 | 0x00010000 |\n"
            "+------------+------------+\n");
  // Two text symbols now share the target's address. The first in the list, "second", gives the
  // name, while the absolute one before it is still passed over.
  p.symbols.push_back({.name = "second", .value = kReportBase + 8, .type_word = 0x0200, .global = false,
                       .segment = SymbolSegment::Text});
  p.symbols.push_back({.name = "third", .value = kReportBase + 8, .type_word = 0x0200, .global = false,
                       .segment = SymbolSegment::Text});
  const std::string text2 = view({}, file, p, sel);
  EXPECT_NE(text2.find("| 0x00010002 | second     |"), std::string::npos) << text2;

  // Names from the input reach the terminal with their controls escaped.
  p.symbols[1].name = "sec\x1b[2Jond";
  // The symbols view prints the same name through its own table, so both places have to escape it.
  sel.symbols = true;
  const std::string text3 = view({}, file, p, sel);
  EXPECT_NE(text3.find("| 0x00010002 | sec\\u{1b}[2Jond |"), std::string::npos) << text3;
  EXPECT_NE(text3.find("| local  | sec\\u{1b}[2Jond |"), std::string::npos) << text3;
  // This holds for the whole text only because the style has no colour; with colour the view
  // writes escape codes of its own.
  EXPECT_EQ(text3.find('\x1b'), std::string::npos);
}

TEST(ProgramView, RegionsSumsAndEmptyLists) {
  const Bytes file = make_prg(nops(4), {}, {});
  const TosProgram p = load(file);
  InspectSelection sel = views();
  sel.regions = true;
  // The second region ends before it starts. Its size must come out as 0, since 0x10006 - 0x10008
  // in unsigned arithmetic would wrap to a huge number, in the row and in the data sum.
  const std::vector<Region> regions{{.why = "reachability", .rule = {}, .start = 0x10000, .end = 0x10006,
                                     .kind = RegionKind::Code},
                                    {.why = "uncovered", .rule = {}, .start = 0x10008, .end = 0x10006,
                                     .kind = RegionKind::Data}};
  EXPECT_EQ(view({}, file, p, sel, regions),
            "regions  \u00B7  2 regions  \u00B7  code 6 B  \u00B7  data 0 B  \u00B7  string 0 B  \u00B7  bss 0 B"
            "  \u00B7  unknown 0 B\n"
            "+------+------------+------------+-------+--------------+\n"
            "| kind |      start |        end | bytes | why          |\n"
            "+------+------------+------------+-------+--------------+\n"
            "| code | 0x00010000 | 0x00010006 |     6 | reachability |\n"
            "| data | 0x00010008 | 0x00010006 |     0 | uncovered    |\n"
            "+------+------------+------------+-------+--------------+\n");
  // An empty list still gives the heading with all its sums, but no table, unlike the relocs
  // section, which keeps an empty frame.
  EXPECT_EQ(view({}, file, p, sel, std::vector<Region>{}),
            "regions  \u00B7  0 regions  \u00B7  code 0 B  \u00B7  data 0 B  \u00B7  string 0 B  \u00B7  bss 0 B"
            "  \u00B7  unknown 0 B\n");
}

TEST(ProgramView, StringsHeadingAndUnicodeFrame) {
  // The zero byte ends the string. Data starts after the text of four two-byte instructions, which
  // puts the string at 0x10000 + 8.
  Bytes data{'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0};
  const Bytes file = make_prg(nops(4), data, {});
  const TosProgram p = load(file);
  InspectSelection sel = views();
  sel.strings_settings = StringsOptions{};
  // The frame characters take three bytes each in UTF-8 but one column on the screen.
  const std::string text = view({}, file, p, sel, std::nullopt, {.colour = false, .unicode = true});
  EXPECT_TRUE(text.starts_with("strings  \u00B7  1 strings  \u00B7  min-len 4  charset Ascii\n"
                               "\u250C\u2500")) << text;
  EXPECT_NE(text.find("\u2502 Hello world \u2502 0x00010008 \u2502 DATA \u2502"), std::string::npos) << text;
  // Colour paints the heading dim and the header cells, padding included.
  const std::string painted = view({}, file, p, sel, std::nullopt, {.colour = true, .unicode = false});
  EXPECT_TRUE(painted.starts_with("\x1b[2mstrings  \u00B7  1 strings")) << painted;
  // The column is eleven wide after "Hello world", so "string" gets five blanks, which lie inside
  // the painted part. The escape codes must not count towards the width, or the frame would no
  // longer line up.
  EXPECT_NE(painted.find("| \x1b[1m\x1b[36mstring     \x1b[0m |"), std::string::npos) << painted;
}

// Fakes that record what the sections ask of each service.
struct Recorder {
  std::vector<vq::m68k::CpuModel> cpu_models;
  std::vector<std::uint8_t> hw_cpu;
};

// Builds a report with the given number of instructions above the 68000, four bytes apart from the
// load base. The covered bytes equal the section bytes, which the view describes as "whole
// section".
CpuReport cpu_report_with(std::size_t requirements) {
  CpuReport r;
  r.min_cpu = requirements ? "68020" : "68000";
  r.total_insns = 1500;
  r.non_68000_count = requirements;
  r.section_bytes = 100;
  r.covered_bytes = 100;
  for (std::size_t i = 0; i < requirements; ++i) {
    r.non_68000_insns.push_back({.address = static_cast<std::uint32_t>(kReportBase + 4 * i), .mnemonic = "EXTB.L D0",
                                 .min_cpu = "68020", .reason = "extb"});
  }
  return r;
}

TEST(ProgramView, CpuSectionListsAtMostFiftyInstructions) {
  const Bytes file = make_prg(nops(4), {}, {});
  const TosProgram p = load(file);
  InspectSelection sel = views();
  sel.cpu = true;
  // Each pair is the number of instructions in the report and the number of rows expected: one
  // above the limit of fifty, one below it and none.
  for (const auto& [listed, shown] : std::vector<std::pair<std::size_t, std::size_t>>{{120, 50}, {3, 3}, {0, 0}}) {
    ReportAnalyses a;
    Recorder rec;
    // The recorder is captured by reference so that the test can read it after the call; the count
    // is copied into the lambda.
    a.detect_min_cpu = [&rec, listed](ReportBytes, const TosProgram&, vq::m68k::CpuModel cpu, vq::m68k::FpuKind) {
      rec.cpu_models.push_back(cpu);
      return cpu_report_with(listed);
    };
    const std::string text = view(a, file, p, sel);
    // Comparing the whole vector also shows that the service ran exactly once for one view.
    EXPECT_EQ(rec.cpu_models, std::vector{vq::m68k::CpuModel::M68000}) << "255 runs the check with the 68000";
    // The mnemonic stands only in the rows of the listing, so counting the lines that contain it
    // counts those rows.
    const auto rows = static_cast<std::size_t>(std::ranges::count_if(
        lines_of(text), [](const std::string& l) { return l.find("EXTB.L D0") != std::string::npos; }));
    EXPECT_EQ(rows, shown);
    const bool second = text.find("non-68000 instructions  \u00B7  first") != std::string::npos;
    // The second table is left out altogether when there is nothing to list, instead of being
    // drawn empty.
    EXPECT_EQ(second, listed != 0);
    if (listed) {
      EXPECT_NE(text.find(fmt::format("\n\nnon-68000 instructions  \u00B7  first {}\n", shown)), std::string::npos);
    }
  }
  ReportAnalyses a;
  a.detect_min_cpu = [](ReportBytes, const TosProgram&, vq::m68k::CpuModel, vq::m68k::FpuKind) {
    return cpu_report_with(0);
  };
  // The full text of the section without requirements: one table, the total grouped as 1,500, and
  // nothing after its frame.
  EXPECT_EQ(view(a, file, p, sel),
            "cpu requirements  \u00B7  minimum 68000  \u00B7  fpu: none\n"
            "+------------------------+---------------------------+\n"
            "| property               | value                     |\n"
            "+------------------------+---------------------------+\n"
            "| minimum cpu            | 68000                     |\n"
            "| fpu required           | no                        |\n"
            "| total instructions     | 1,500                     |\n"
            "| non-68000 instructions | 0                         |\n"
            "| analysis scope         | whole section (100 bytes) |\n"
            "+------------------------+---------------------------+\n");
}

TEST(ProgramView, StosSection) {
  const Bytes file = make_prg(nops(4), {}, {});
  const TosProgram p = load(file);
  InspectSelection sel = views();
  sel.stos = true;
  // With no service set the section says so in its heading line. That is different from a service
  // that ran and found nothing, which comes next.
  EXPECT_EQ(view({}, file, p, sel), "stos  \u00B7  the STOS identification is not available yet\n");

  StosIdentification id;
  id.compiled.identity = "compiled";
  id.compiled.confidence = "probable";
  id.compiled.mode = "gem";
  id.compiled.banks = {{.index = 1, .kind = 0x81, .name = "sprites", .size = 300, .offset = 0}};
  id.compiler_extension = StosCompilerExtension{};
  id.compiler_extension->token_count = 2;
  id.packed_hint = "may be packed";
  ReportAnalyses a;
  // The lambda holds the identification by reference and hands out a copy on each call. The
  // changes made to id further down therefore show in the next view without setting the service
  // again.
  a.identify_stos_image = [&id](ReportBytes) { return id; };
  const StosIdentification nothing;
  ReportAnalyses quiet;
  quiet.identify_stos_image = [&nothing](ReportBytes) { return nothing; };
  // The two kinds of dim line differ: a heading is reset before its line end, a remark after it.
  EXPECT_EQ(view(quiet, file, p, sel, std::nullopt, {.colour = true, .unicode = false}),
            "\x1b[2mstos  \u00B7  none (none)\x1b[0m\n"
            "\x1b[2mno STOS extension table found\n\x1b[0m"
            "\x1b[2mcompiled  \u00B7  none (none)\x1b[0m\n");
  std::string text;
  text = view(a, file, p, sel);
  // The mode is stored as "gem" and shown in capitals, and a bank is written as its number, name
  // and size.
  EXPECT_NE(text.find("| mode     | GEM                    |\n"
                      "| banks    | #1 sprites (300 bytes) |\n"),
            std::string::npos)
      << text;
  // Without a slot the heading falls back to the word compiler_extension. With no routines the
  // table is only header and frame, and the packing note follows it with no empty line between.
  EXPECT_NE(text.find("compiler extension  \u00B7  compiler_extension (probable, 0 routines, 2 tokens)\n"
                      "+---------+-------------+-------+---------+\n"
                      "| routine | code offset | bytes | command |\n"
                      "+---------+-------------+-------+---------+\n"
                      "+---------+-------------+-------+---------+\n"
                      "note  \u00B7  may be packed\n"),
            std::string::npos)
      << text;
  // Now the optional parts are filled in: the slot replaces the general word in the heading, and
  // the version comes before the confidence. The routine has no name, so its command cell shows
  // "-".
  id.compiler_extension->slot = 'B';
  id.compiler_extension->routines = {{.index = 3, .header_offset = 0, .code_offset = 0x40, .size = 1200, .name = {}}};
  id.compiled.version = "2.6";
  text = view(a, file, p, sel);
  EXPECT_NE(text.find("compiled  \u00B7  compiled (compiler V 2.6, probable)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(slot B (.ECB), probable, 1 routines, 2 tokens)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("|       3 |  0x00000040 | 1,200 | -       |"), std::string::npos) << text;
}

// offset is the place in the file and guest the address in the loaded program. The x and y word
// counts are not set, and the tables below show them as 0.
EmbeddedDspProgram dsp_program(std::uint64_t offset, std::uint32_t guest, std::uint32_t entry) {
  EmbeddedDspProgram p;
  p.offset = offset;
  p.finding.address = guest;
  p.finding.byte_size = 3000;
  p.finding.format = "cooked";
  p.entry = entry;
  p.p_words = 1000;
  return p;
}

TEST(ProgramView, EmbeddedDspColumnsAndHostReport) {
  const Bytes file = make_prg(nops(4), {}, {});
  const TosProgram p = load(file);
  InspectSelection sel = views();
  sel.embedded_dsp = true;
  std::vector<EmbeddedDspProgram> found;
  ReportAnalyses a;
  // found is captured by reference, so assigning a new list below changes what the next view
  // scans.
  a.scan_dsp_binaries = [&found](ReportBytes, std::span<const std::uint64_t>) { return found; };
  // The scan ran and found nothing, while no service for the upload report is set. The two remarks
  // are independent of each other.
  EXPECT_EQ(view(a, file, p, sel),
            "embedded dsp binaries  \u00B7  0 detected\n"
            "no embedded DSP binaries detected\n"
            "the report of DSP uploads is not available yet\n");

  // Entry addresses have at least four hex digits. The five of 0x12345 make the column wider, and
  // 0x0040 is then padded with a blank and not with another zero.
  found = {dsp_program(0x2000, 0, 0x40), dsp_program(0x3000, 0, 0x12345)};
  std::string text = view(a, file, p, sel);
  // No program here has a guest address or a reference, so neither column is drawn.
  EXPECT_NE(text.find("|     offset | length | format |   entry | p words | x words | y words |\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("| 0x00002000 |  3,000 | cooked |  0x0040 |   1,000 |       0 |       0 |\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("| 0x00003000 |  3,000 | cooked | 0x12345 |"), std::string::npos) << text;

  // The text of this service goes into the view as it is and closes the section directly after the
  // table.
  a.render_host_dsp_report = [](const HostDspReport&) { return std::string("host report\n"); };
  a.discover_host_dsp = [](ReportBytes, const TosProgram&, std::optional<vq::m68k::CpuModel>,
                           std::optional<vq::m68k::FpuKind>) {
    return HostDspReport{};
  };
  // A program inside the text gets its guest address; the column shows "-"
  // for the other.
  found = {dsp_program(28 + 2, 0, 0x40), dsp_program(0x3000, 0, 0x40)};
  // One reference is enough to add the column for all rows. It shows the name of the call and the
  // address of its trap.
  found[1].reference = DspProgramReference{.trap_address = 0x10004, .call_name = "Dsp_ExecProg"};
  text = view(a, file, p, sel);
  EXPECT_NE(text.find("|     offset |      guest | length |"), std::string::npos) << text;
  EXPECT_NE(text.find("| 0x0000001E | 0x00010002 |"), std::string::npos) << text;
  EXPECT_NE(text.find("| 0x00003000 |          - |  3,000 | cooked | 0x0040 |   1,000 |       0 |       0 | "
                      "Dsp_ExecProg @ 0x00010004 |"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("+\nhost report\n")) << text;
}

TEST(ProgramView, HardwareSection) {
  const Bytes file = make_prg(nops(4), {}, {});
  const TosProgram p = load(file);
  InspectSelection sel = views();
  sel.hw = true;
  HwAccessReport hw;
  std::vector<std::uint8_t> asked;
  ReportAnalyses a;
  a.scan_hw_register_accesses = [&](ReportBytes, const TosProgram&, std::uint8_t cpu, std::uint8_t fpu) {
    // The choice bytes are kept to be compared after the view was drawn, and hw is read by
    // reference, so filling it in later changes the next result.
    asked = {cpu, fpu};
    return hw;
  };
  // With no accesses there is a heading and one remark, and neither of the two tables.
  EXPECT_EQ(view(a, file, p, sel, std::nullopt, {.colour = true, .unicode = false}),
            "\x1b[2mhardware accesses  \u00B7  0 total (0 direct, 0 indirect, 0 machine-specific)\x1b[0m\n"
            "\x1b[2mno hardware register accesses detected\n\x1b[0m");
  // In the CPU section the same 255 arrives as the 68000 model; here the service gets the byte
  // itself.
  EXPECT_EQ(asked, (std::vector<std::uint8_t>{255, 255})) << "the scan gets the choice bytes unchanged";

  // Both totals are set by hand and must agree with the one site below, because the heading shows
  // them as they stand in the report.
  hw.total_accesses = hw.direct_accesses = 1;
  hw.subsystems = {{.subsystem = "shifter", .total = 1, .reads = 0, .writes = 1, .read_writes = 0, .addresses = 0,
                    .registers = {"palette[0]", "mode"}}};
  // The site has no read usage, and its cell shows "-" instead of staying blank.
  hw.sites = {{.address = 0x10000, .mnemonic = "MOVE.W D0,$FFFF8240", .target = 0xFFFF8240,
               .register_name = "palette[0]", .subsystem = "shifter", .machines = "all machines",
               .direction = HwAccessDirection::Write, .size = ".W", .addressing = HwAddressing::Direct,
               .read_usage = {}}};
  // Two tables with an empty line between them: the sums for each subsystem, with the register
  // names joined by commas, and then one row for each site.
  EXPECT_EQ(view(a, file, p, sel),
            "hardware accesses  \u00B7  1 total (1 direct, 0 indirect, 0 machine-specific)\n"
            "+-----------+-------+-------+--------+-----+------+------------------+\n"
            "| subsystem | total | reads | writes | rmw | addr | registers        |\n"
            "+-----------+-------+-------+--------+-----+------+------------------+\n"
            "| shifter   |     1 |     0 |      1 |   0 |    0 | palette[0], mode |\n"
            "+-----------+-------+-------+--------+-----+------+------------------+\n"
            "\n"
            "hardware access sites  \u00B7  1 entries\n"
            "+------------+------------+-----------+------------+-------+------+--------+-------+--------------+"
            "---------------------+\n"
            "|         pc |     target | subsystem | register   | dir   | size | mode   | usage | machines     | "
            "instruction         |\n"
            "+------------+------------+-----------+------------+-------+------+--------+-------+--------------+"
            "---------------------+\n"
            "| 0x00010000 | 0xFFFF8240 | shifter   | palette[0] | WRITE | .W   | direct | -     | all machines | "
            "MOVE.W D0,$FFFF8240 |\n"
            "+------------+------------+-----------+------------+-------+------+--------+-------+--------------+"
            "---------------------+\n");
}

TEST(CpxView, HeaderRowsAndFirstLine) {
  CpxHeader h;
  h.magic = 0x100;
  h.cpx_version = 0x0100;
  h.flags = 0x0005;
  h.set_only = h.resident = true;
  const auto rows = cpx_header_rows(h);
  // The rows are checked by index below, so their number is asserted first. The indented names are
  // the single flags that belong to the flags word above them.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"cpx magic", "0x0100"}));
  // An empty name shows as "(none)" in its row, while the heading line further down writes the
  // empty id as a pair of quotes.
  EXPECT_EQ(rows[1].second, "(none)");
  EXPECT_EQ(rows[2].second, "1.00");
  EXPECT_EQ(rows[5], (std::pair<std::string, std::string>{"cpx flags", "0x0005"}));
  EXPECT_EQ(rows[6], (std::pair<std::string, std::string>{"  setonly", "yes"}));
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"  bootinit", "no"}));
  EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"  resident", "yes"}));
  // The high byte of the version is written in decimal and the low byte as two hex digits: 0x010A
  // gives 1 and 0A, and 0x1005 gives 16 and 05.
  for (const auto& [word, text] : std::vector<std::pair<std::uint16_t, std::string>>{
           {0x010A, "1.0A"}, {0x1005, "16.05"}}) {
    h.cpx_version = word;
    EXPECT_EQ(cpx_header_rows(h)[2].second, text);
  }

  const Bytes file = make_prg(nops(4), {}, {});
  TosProgram p = load(file);
  p.kind = InputKind::Cpx;
  // The same version appears in two forms: the heading has the raw word as v010A, the table the
  // split 1.0A.
  h.cpx_version = 0x010A;
  InspectSelection sel = views();
  sel.header = true;
  // The CPX section comes first and the chosen program sections follow after an empty line,
  // although the report passed in is empty.
  const std::string text = render_cpx_view(h, {}, ProgramReport{}, file, p, sel, std::nullopt, kAscii);
  EXPECT_TRUE(text.starts_with("cpx  \u00B7  id ''  \u00B7  v010A\n"
                               "+---------------+--------+\n"
                               "| field         | value  |\n"
                               "+---------------+--------+\n"
                               "| cpx magic     | 0x0100 |\n"))
      << text;
  EXPECT_NE(text.find("| cpx version   | 1.0A   |\n"), std::string::npos);
  EXPECT_NE(text.find("+---------------+--------+\n\nheader  \u00B7  load base 0x00010000\n"), std::string::npos)
      << text;
}

TEST(ArchiveView, MemberTableFromTheListing) {
  // The listing mixes both kinds of line end and stops without one after the last member; every
  // member must still get a row. The warning line in front is dropped from the table view.
  const std::string listing =
      "; warning: member 2 has no name\r\n"
      "=== GNU ar archive (3 members) ===\r\n"
      "crt0.o                   a.out OMAGIC object       1234 bytes\r\n"
      "my file.o                ELF object                  12 bytes\n"
      "empty.o                                              0 bytes";
  // The sizes are taken over from the listing as text, so 1234 has no comma here, unlike the byte
  // counts of the program views.
  EXPECT_EQ(inspect_archive_view(listing, kAscii),
            "archive  \u00B7  3 members\n"
            "+---------+---------------------+-------+\n"
            "| member  | kind                | bytes |\n"
            "+---------+---------------------+-------+\n"
            "| crt0.o  | a.out OMAGIC object |  1234 |\n"
            "| my      | file.o ELF object   |    12 |\n"
            "| empty.o |                     |     0 |\n"
            "+---------+---------------------+-------+\n");
  const std::string no_members = "; warning: truncated\n=== GNU ar archive (0 members) ===\n";
  // Without members there is no table to draw, and the listing comes back unchanged with its
  // warning line.
  EXPECT_EQ(inspect_archive_view(no_members, kAscii), no_members);
  EXPECT_TRUE(inspect_archive_view(listing, {.colour = true, .unicode = true})
                  .starts_with("\x1b[2marchive  \u00B7  3 members\x1b[0m\n\u250C"));
}

bool is_program_file(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".prg" || ext == ".tos" || ext == ".ttp" || ext == ".PRG";
}

TEST(ProgramViewCorpus, CorpusProgramsDrawEveryDefaultSection) {
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  // A missing corpus is a failure in CI but only a skipped test elsewhere. Both macros return from
  // the test, so the walk below never starts on a missing directory.
  if (!fs::is_directory(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  // The full set of analyses and not the fakes of the tests above, so these views show real
  // results.
  const ReportAnalyses analyses = program_report_analyses();
  std::size_t programs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!is_program_file(entry.path())) continue;
    const auto bytes = vq::testing::read_file(entry.path());
    // The ASSERT checks in this loop end the whole test at the first bad file, and the path in the
    // message tells which one it was.
    ASSERT_TRUE(bytes.has_value()) << entry.path();
    const auto program = parse_tos_program(*bytes, kReportBase);
    ASSERT_TRUE(program.has_value()) << entry.path();
    ++programs;
    // The report is built first and then passed to the drawing, so the counts in the text can be
    // compared with the very report they came from.
    const ProgramReport report = build_program_report(analyses, *bytes, *program, bare(), std::nullopt);
    const std::string text = render_program_view(analyses, report, *bytes, *program, bare(), std::nullopt, kAscii);
    const auto heads = headings_of(text);
    ASSERT_EQ(heads.size(), 3u) << entry.path();
    EXPECT_EQ(heads[0], "header  \u00B7  load base 0x00010000");
    // Seven is the width of the "entries" header. The number is grouped first and then padded as
    // text; a count longer than seven characters would widen the column and no longer match.
    EXPECT_NE(text.find(fmt::format("| relocs    | {:>7} | --inspect relocs    |",
                                    format_grouped_decimal(program->relocs.size()))),
              std::string::npos)
        << entry.path() << "\n" << text;
    // The one number is used for both rows, because the view must list as many cycle entries as
    // functions. The counts must be present in a report built for the bare view, as they are read
    // here without a test.
    EXPECT_NE(text.find(fmt::format("| functions | {0:>7} | --inspect functions |\n"
                                    "| cycles    | {0:>7} | --inspect cycles    |\n",
                                    format_grouped_decimal(report.counts->functions))),
              std::string::npos)
        << entry.path() << "\n" << text;
    // Every frame line of a table is as wide as its rows.
    for (const std::string& line : lines_of(text)) {
      if (line.starts_with("| ")) {
        EXPECT_EQ(line.back(), '|') << line;
      }
    }
  }
  // The exact number guards against a walk that finds no files and passes without testing
  // anything. It has to change whenever a program is added to the corpus or removed.
  EXPECT_EQ(programs, 18u);
}

}  // namespace
}  // namespace zuviz
