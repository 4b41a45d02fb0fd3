/*
 * Pins, character for character, the lines that open a listing: the section directive, an optional
 * origin line and the export lines. The tests climb from the parts to the whole: first the
 * directive each dialect uses, then the text built from ready-made pieces, then the choice of
 * exported names, and last write_prologue, which derives all of that from one PrologueInputs. Name
 * collection keeps input order and duplicates; sorting and removing duplicates happen when the
 * text is built. Expected strings include indent and padding, so a change of spacing fails here
 * too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/prologue.hpp"

namespace zuviz {
namespace {

// The type word is 0 in every symbol built here, so the expectations rest on name, segment, global
// flag and list order alone.
ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment segment, bool global) {
  return ProgramSymbol{.name = std::move(name), .value = value, .type_word = 0, .global = global,
                       .segment = segment};
}

// The three directives of every dialect, upper case then lower case, as the
// assemblers of each dialect spell them.
struct DialectCase {
  std::uint8_t dialect;
  std::string_view section_upper, section_lower;
  std::string_view origin_upper, origin_lower;
  std::string_view export_upper, export_lower;
};

// The first number of a row is cast to ListingDialect, so renumbering the enumerators breaks these
// rows even if no directive changes. Several dialects have one spelling for both cases, such as
// "org" in row 0; the upper column then holds the lower-case text on purpose.
constexpr DialectCase kDialects[] = {
    {0, ".text", ".text", "org", "org", ".globl", ".globl"},
    {1, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {2, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {3, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {4, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {5, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {6, "CSECT text,code", "csect text,code", "ORG", "org", "XDEF", "xdef"},
    {7, "SECTION TEXT,code", "section text,code", "ORG", "org", "GLOBL", "globl"},
    {8, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {9, ".text", ".text", ".org", ".org", ".globl", ".globl"},
    {10, ".text", ".text", "org", "org", ".globl", ".globl"},
    {11, ".text", ".text", "org", "org", ".globl", ".globl"},
    {12, ".text", ".text", "org", "org", ".globl", ".globl"},
    {13, ".text", ".text", "org", "org", ".globl", ".globl"},
    {14, ".text", ".text", "org", "org", ".globl", ".globl"},
    {15, ".text", ".text", "org", "org", ".globl", ".globl"},
    {16, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {17, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {18, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {19, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {20, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {21, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {22, "CSEG", "cseg", "ORG", "org", "PUBLIC", "public"},
    {23, "SECTION TEXT", "section text", "ORG", "org", "XDEF", "xdef"},
    {24, ".text", ".text", "org", "org", ".globl", ".globl"},
};

TEST(ListingPrologue, DirectivesOfEveryDialectInBothCases) {
  for (const auto& c : kDialects) {
    // The int conversion matters: a std::uint8_t would be streamed as a character, and the trace
    // would not show the dialect's number.
    SCOPED_TRACE(::testing::Message() << "dialect " << int{c.dialect});
    const ListingDialect dialect{c.dialect};
    EXPECT_EQ(text_section_directive_for(dialect, false), c.section_upper);
    EXPECT_EQ(text_section_directive_for(dialect, true), c.section_lower);
    EXPECT_EQ(origin_directive_for(dialect, false), c.origin_upper);
    EXPECT_EQ(origin_directive_for(dialect, true), c.origin_lower);
    EXPECT_EQ(export_directive_for(dialect, false), c.export_upper);
    EXPECT_EQ(export_directive_for(dialect, true), c.export_lower);
  }
}

TEST(ListingPrologue, OriginLineOfARawImage) {
  // Five spaces follow the origin directive whatever its length, so "org" takes eight columns with
  // its gap and ".org" nine. The address is always eight hex digits.
  EXPECT_EQ(section_prologue_text("\t", ".text", ListingDialect::VqAsm, false, 0x00010000u, {}),
            "\t.text\n\torg     $00010000\n");
  // The lower-case flag reaches the directive but not the hex digits: $00ABCDEF keeps its
  // capitals. The section directive is passed in ready-made.
  EXPECT_EQ(section_prologue_text("    ", "section text", ListingDialect::Vasm, true, 0x00ABCDEFu, {}),
            "    section text\n    org     $00ABCDEF\n");
  // An origin of 0 is still an origin and gets its line; only std::nullopt leaves it out.
  EXPECT_EQ(section_prologue_text("\t", ".text", ListingDialect::Gas, false, 0u, {}),
            "\t.text\n\t.org     $00000000\n");
}

TEST(ListingPrologue, ExportLinesAreSortedPaddedAndWrittenOnce) {
  // Bytewise order puts upper-case names first; "_main" comes twice.
  EXPECT_EQ(section_prologue_text("\t", "SECTION TEXT", ListingDialect::Vasm, false, std::nullopt,
                                  {"_main", "zeta", "Alpha", "_main"}),
            "\tSECTION TEXT\n\tXDEF    Alpha\n\tXDEF    _main\n\tXDEF    zeta\n");
  // Export directives are padded to eight columns, unlike the origin: ".globl" gets two spaces,
  // "XDEF" four.
  EXPECT_EQ(section_prologue_text("", ".text", ListingDialect::VqAsm, true, std::nullopt, {"start"}),
            ".text\n.globl  start\n");
  EXPECT_EQ(section_prologue_text("", "CSEG", ListingDialect::Aztec, false, std::nullopt, {"x"}),
            "CSEG\nPUBLIC  x\n");
}

TEST(ListingPrologue, ExportNamesComeFromTheThreeSymbolLists) {
  const std::vector<ProgramSymbol> label_symbols = {
      sym("buffer", 0x20000, SymbolSegment::Bss, true),
      sym("table", 0x18000, SymbolSegment::Data, true),
      sym("local", 0x18004, SymbolSegment::Data, false),       // not global
      sym("main", 0x10000, SymbolSegment::Text, true),         // TEXT: after the two lists
      sym("inner", 0x10008, SymbolSegment::Text, false),       // not global
      sym(".hidden", 0x18008, SymbolSegment::Data, true),      // reserved name
      sym("value", 0x5, SymbolSegment::Abs, true),             // no section
  };
  const std::vector<ProgramSymbol> off_flow = {sym("helper", 0x10010, SymbolSegment::Text, true),
                                               sym("unused", 0x10020, SymbolSegment::Text, true),
                                               sym("quiet", 0x10030, SymbolSegment::Text, false)};
  const std::vector<ProgramSymbol> on_flow = {sym("entry", 0x10040, SymbolSegment::Text, true),
                                              sym("helper", 0x10010, SymbolSegment::Text, true)};
  // The set filters only the two flow lists: "unused" is dropped for not being in it, while
  // "buffer" and "main" are exported without being in it. Being in it is not enough either, since
  // "quiet" is not global.
  const std::unordered_set<std::string> usable = {"helper", "entry", "quiet", "table"};
  // Order follows the lists, not addresses: "buffer" at $20000 precedes "table" at $18000.
  // "helper" stays twice, once from each flow list.
  EXPECT_EQ(collect_export_names(label_symbols, off_flow, on_flow, usable),
            (std::vector<std::string>{"buffer", "table", "helper", "entry", "helper", "main"}));
}

class WritePrologue : public ::testing::Test {
 protected:
  // Inputs a test leaves alone keep their defaults, and the first test relies on those giving
  // ".text" and no origin.
  WritePrologue() { in.indent = Indent{.use_tabs = true, .width = 1}; }
  PrologueInputs in;
};

TEST_F(WritePrologue, ExecutableWithoutExportsGetsTheSectionLineOnly) {
  const ListingPrologue p = write_prologue(in);
  EXPECT_EQ(p.line_indent, "\t");
  EXPECT_EQ(p.text_section_directive, ".text");
  EXPECT_EQ(p.section_prologue, "\t.text\n");
}

TEST_F(WritePrologue, RawImageGetsItsOriginAndIndentComesFromTheOptions) {
  in.raw_origin = 0x00FC0000;
  in.indent = Indent{.use_tabs = false, .width = 2};
  in.dialect = ListingDialect::Devpac3;
  in.lower = true;
  const ListingPrologue p = write_prologue(in);
  EXPECT_EQ(p.line_indent, "  ");
  // The directive is returned without the indent, which appears only in line_indent and in the
  // assembled prologue.
  EXPECT_EQ(p.text_section_directive, "section text");
  EXPECT_EQ(p.section_prologue, "  section text\n  org     $00FC0000\n");
}

TEST_F(WritePrologue, ANameExportedFromTwoListsIsWrittenOnce) {
  in.dialect = ListingDialect::PureC;
  // "_data" is missing from the usable names below and is still exported, because it is a DATA
  // symbol.
  const std::vector<ProgramSymbol> label_symbols = {sym("_data", 0x18000, SymbolSegment::Data, true)};
  const std::vector<ProgramSymbol> main_symbol = {sym("_main", 0x10000, SymbolSegment::Text, true)};
  const std::unordered_set<std::string> usable = {"_main"};
  in.label_symbols = label_symbols;
  in.text_symbols_off_flow = main_symbol;
  in.text_symbols_on_flow = main_symbol;
  // The inputs hold a pointer to the set, so it has to outlive the write_prologue call.
  in.usable_symbol_names = &usable;
  const ListingPrologue p = write_prologue(in);
  EXPECT_EQ(p.text_section_directive, "SECTION TEXT,code");
  EXPECT_EQ(p.section_prologue, "\tSECTION TEXT,code\n\tGLOBL   _data\n\tGLOBL   _main\n");
}

}  // namespace
}  // namespace zuviz
