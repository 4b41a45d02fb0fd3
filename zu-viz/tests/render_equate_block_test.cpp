/*
 * Pins down the text of the equate block that accompanies a listing, and the two description
 * strings of a GFA runtime finding. The block tests fill an EquateInputs with keyword, value
 * sources and flags, pass a listing through block_of, and compare the complete text, so which
 * names appear, their order and the number format are all fixed at once. The sources overlap on
 * purpose: several tests give one name two values to show which source wins and whether a warning
 * follows. Symbol values are absolute addresses and come out as offsets from text_start, while the
 * pairs in symbol_equates already hold the value that is written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/equate_block.hpp"
#include "report/verify.hpp"

namespace zuviz {
namespace {

using SymbolEquates = std::vector<std::pair<std::string, std::uint32_t>>;

ProgramSymbol symbol(std::string name, std::uint32_t value, SymbolSegment segment) {
  ProgramSymbol s;
  s.name = std::move(name);
  s.value = value;
  s.segment = segment;
  return s;
}

// The block of a listing, with the names read back from its text as the
// pipeline reads them.
EquateBlock block_of(std::string_view listing, const EquateInputs& in) {
  // One `in` drives both steps: the name reader gets the opposite of unused_equates, so that flag
  // has to be set before this call.
  return build_equate_block(read_listing_names(listing, !in.unused_equates), in);
}

EquateInputs upper_inputs() {
  EquateInputs in;
  in.keyword = equate_keyword(ListingDialect::VqAsm, false);
  return in;
}

TEST(EquateBlock, ListingThatDefinesEverythingGetsNoBlock) {
  // Both branch targets have a label line of their own, so nothing is left to define. The result
  // is then an empty string, with no heading or blank line.
  const auto block = block_of("_L00010000:\n\tbra _L00010000\nmain:\n\tbsr main\n",
                                        upper_inputs());
  EXPECT_EQ(block.text, "");
  EXPECT_TRUE(block.warnings.empty());
}

TEST(EquateBlock, UndefinedBranchTargetInEachKeywordSpelling) {
  struct Case {
    std::uint8_t dialect;
    bool lower;
    std::string_view line;
  };
  // The lower flag changes EQU to equ, but dialect 9 writes .equ either way. The digits keep their
  // capital A even beside a lower-case keyword.
  const Case cases[] = {
      {0, false, "_L000A0000 EQU $000A0000\n"},   {1, false, "_L000A0000 EQU $000A0000\n"},
      {4, false, "_L000A0000 EQU $000A0000\n"},   {0, true, "_L000A0000 equ $000A0000\n"},
      {9, false, "_L000A0000 .equ $000A0000\n"},  {9, true, "_L000A0000 .equ $000A0000\n"},
  };
  for (const Case& c : cases) {
    EquateInputs in;
    in.keyword = equate_keyword(ListingDialect{c.dialect}, c.lower);
    EXPECT_EQ(block_of("\tbra _L000A0000\n", in).text, c.line)
        << int{c.dialect} << (c.lower ? " lower" : " upper");
  }
}

TEST(EquateBlock, SyntheticReferenceValues) {
  struct Case {
    std::string_view reference;
    std::optional<std::uint32_t> label_start;
    std::optional<std::string_view> prefix;
    std::string_view line;  // empty: no equate
  };
  // The value comes from the hex digits in the name. With label_start, an _L name counts from it:
  // 2000 - 1000 = 1000, and 800 lies below the start, so no equate is written; _T names are not
  // shifted. A counter such as _3 is ignored, but _2345x is no counter and rejects the name, as do
  // missing digits, non-hex digits or nine of them. A custom prefix matches regardless of case and
  // is shifted like _L.
  const Case cases[] = {
      {"_L00002000", 0x1000, std::nullopt, "_L00002000 EQU $00001000\n"},
      {"_L00000800", 0x1000, std::nullopt, ""},
      {"_T00000800", 0x1000, std::nullopt, "_T00000800 EQU $00000800\n"},
      {"_t1A2b", std::nullopt, std::nullopt, "_t1A2b EQU $00001A2B\n"},
      {"_l00012345_3", std::nullopt, std::nullopt, "_l00012345_3 EQU $00012345\n"},
      {"_L0001_2345x", std::nullopt, std::nullopt, ""},
      {"_L", std::nullopt, std::nullopt, ""},
      {"_L123456789", std::nullopt, std::nullopt, ""},
      {"_Lxyz", std::nullopt, std::nullopt, ""},
      {"LBL00002000", 0x1000, "lbl", "LBL00002000 EQU $00001000\n"},
      {"lbl", std::nullopt, "lbl", ""},
  };
  for (const Case& c : cases) {
    EquateInputs in = upper_inputs();
    in.label_start = c.label_start;
    in.label_prefix = c.prefix;
    const std::string listing = "\tlea " + std::string(c.reference) + ",a0\n";
    EXPECT_EQ(block_of(listing, in).text, c.line) << c.reference;
  }
}

TEST(EquateBlock, GfaBuffersBySignedValueInAssemblerIntegers) {
  // The stored number decides, not the digits in the name: 300 is written as $12C although the
  // name ends in FED4. Sorting is signed, so -16 comes first, where an unsigned comparison would
  // put it last. The two fives keep their input order, which is not alphabetical. Small values
  // stay decimal, and a negative one carries its sign before the $.
  const std::vector<GfaProgramLabel> buffers = {
      {"GFA_BUF_FED4", 300}, {"GFA_BUF_0010", -16}, {"FIVE", 5}, {"ALSO_FIVE", 5}};
  EquateInputs in = upper_inputs();
  in.gfa_equates = buffers;
  in.unused_equates = true;
  EXPECT_EQ(block_of("", in).text,
            "GFA_BUF_0010 EQU -$10\n"
            "FIVE EQU 5\n"
            "ALSO_FIVE EQU 5\n"
            "GFA_BUF_FED4 EQU $12C\n");

  // Without --unused-equates only the buffers the listing uses.
  in.unused_equates = false;
  EXPECT_EQ(block_of("\tmove.l GFA_BUF_0010(a6),d0\n", in).text, "GFA_BUF_0010 EQU -$10\n");
  EXPECT_EQ(block_of("\tnop\n", in).text, "");
}

TEST(EquateBlock, SymbolEquatesKeepUsedAndUserNames) {
  // One symbol per outcome: "used" is kept because the listing refers to it, "mine" because the
  // user named it, "unused" is dropped, and "label" is dropped despite being used because a label
  // line defines it.
  const SymbolEquates symbols = {{"used", 0x10}, {"unused", 0x20}, {"mine", 0x30}, {"label", 0x40}};
  const std::vector<std::string_view> user = {"mine"};
  const std::string_view listing = "label:\n\tmove.w used,d0\n\tbra label\n";
  EquateInputs in = upper_inputs();
  in.symbol_equates = symbols;
  in.user_equate_names = user;
  EXPECT_EQ(block_of(listing, in).text,
            "used EQU $00000010\n"
            "mine EQU $00000030\n");

  // With --unused-equates everything no label line defines, in stored order.
  in.unused_equates = true;
  EXPECT_EQ(block_of(listing, in).text,
            "used EQU $00000010\n"
            "unused EQU $00000020\n"
            "mine EQU $00000030\n");
}

TEST(EquateBlock, NameIsWrittenOnce) {
  const std::vector<GfaProgramLabel> buffers = {{"shared", -2}};
  // Each clash has a fixed winner: the GFA value -2 beats 0x99, the stored 5 beats the digits of
  // _L00001000, and the first "twice" beats the second. None of these disagreements raises a
  // warning. _L00002000 is referenced three times and still gets one line.
  const SymbolEquates symbols = {{"shared", 0x99}, {"_L00001000", 0x5}, {"twice", 1}, {"twice", 2}};
  EquateInputs in = upper_inputs();
  in.gfa_equates = buffers;
  in.symbol_equates = symbols;
  const auto block = block_of(
      "\tmove.w shared,d0\n\tbra _L00001000\n\tbra _L00001000\n\tmove.w twice,d1\n"
      "\tbra _L00002000\n\tbsr _L00002000\n\tdc.l _L00002000\n",
      in);
  EXPECT_EQ(block.text,
            "shared EQU -2\n"
            "_L00001000 EQU $00000005\n"
            "twice EQU $00000001\n"
            "_L00002000 EQU $00002000\n");
  EXPECT_TRUE(block.warnings.empty());
}

TEST(EquateBlock, ReferencedSymbolsByOffsetInByteOrder) {
  const std::vector<ProgramSymbol> labelling = {
      symbol("abc", 0x10010, SymbolSegment::Text),   symbol("ab", 0x10020, SymbolSegment::Data),
      symbol("Zed", 0x10030, SymbolSegment::Bss),    symbol("dup", 0x10040, SymbolSegment::Text),
      symbol("dup", 0x10044, SymbolSegment::Text),   symbol("same", 0x10050, SymbolSegment::Text),
      symbol("same", 0x10050, SymbolSegment::Text),  symbol("const", 0x1234, SymbolSegment::Abs),
      symbol("moved", 0x10060, SymbolSegment::Text), symbol("__bss", 0x10070, SymbolSegment::Bss),
  };
  // These take precedence over the labelling symbols: "moved" becomes 68 rather than 60, and "dup"
  // 48 rather than 40 or 44. "same" is listed twice at one address and gives one line. The
  // absolute "const" and "__bss" are referenced too, yet get no line.
  const std::vector<ProgramSymbol> labels = {symbol("moved", 0x10068, SymbolSegment::Text),
                                             symbol("dup", 0x10048, SymbolSegment::Data)};
  EquateInputs in = upper_inputs();
  in.labelling_symbols = labelling;
  in.label_symbols = labels;
  in.text_start = 0x10000;
  const auto block = block_of(
      "\tlea abc,a0\n\tlea ab,a1\n\tlea Zed,a2\n\tlea dup,a3\n\tlea same,a4\n\tmove.w #const,d0\n"
      "\tlea moved,a5\n\tbsr _L00001000\n\tlea __bss,a6\n",
      in);
  // Bytewise order: capitals, then the underscore, then small letters; a
  // prefix before the longer name.
  EXPECT_EQ(block.text,
            "Zed EQU $00000030\n"
            "_L00001000 EQU $00001000\n"
            "ab EQU $00000020\n"
            "abc EQU $00000010\n"
            "dup EQU $00000048\n"
            "moved EQU $00000068\n"
            "same EQU $00000050\n");
}

TEST(EquateBlock, NameWithTwoValuesIsDefinedOnceAndWarned) {
  // A label name made unique by a counter stands elsewhere than its digits
  // say.
  const std::vector<ProgramSymbol> labels = {symbol("_L00000100_2", 0x10200, SymbolSegment::Text)};
  // The digits say $100, while the symbol lies at 0x10200 - 0x10000 = $200. The digits win, and
  // the warning has to name the symbol and both values.
  EquateInputs in = upper_inputs();
  in.label_symbols = labels;
  in.text_start = 0x10000;
  const auto block = block_of("\tbra _L00000100_2\n", in);
  EXPECT_EQ(block.text, "_L00000100_2 EQU $00000100\n");
  // A fatal check, because the lines after it index warnings[0].
  ASSERT_EQ(block.warnings.size(), 1u);
  EXPECT_NE(block.warnings[0].find("_L00000100_2"), std::string::npos);
  EXPECT_NE(block.warnings[0].find("$00000100"), std::string::npos);
  EXPECT_NE(block.warnings[0].find("$00000200"), std::string::npos);

  // The same value from both sources is one line and no warning.
  const std::vector<ProgramSymbol> agreeing = {symbol("_T0100", 0x10100, SymbolSegment::Text)};
  in.label_symbols = agreeing;
  const auto same = block_of("\tbra _T0100\n", in);
  EXPECT_EQ(same.text, "_T0100 EQU $00000100\n");
  EXPECT_TRUE(same.warnings.empty());
}

// In a relocated program a name for a place inside its sections is written
// from a label of that section, so that what refers to it is relocated;
// constants, places past the program and a program without labels in the
// section keep numbers. TEXT ends at $100, DATA at $180, BSS at $200.
TEST(EquateBlock, PlacesOfARelocatedProgramCountFromALabelOfTheirSection) {
  // The offset picks the section, not the segment given here: STR_TAIL is marked Text, but 0x106
  // lies past the TEXT end at 0x100, so it counts from a DATA label. An end belongs to the next
  // section, which is why _L0100 can anchor it. Abs keeps "limit" a number, although 0x120 would
  // fall inside DATA.
  const std::vector<ProgramSymbol> labelling = {
      symbol("STR_TAIL", 0x10106, SymbolSegment::Text), symbol("limit", 0x10120, SymbolSegment::Abs),
      symbol("STR_HEAD", 0x10002, SymbolSegment::Text), symbol("counter", 0x10190, SymbolSegment::Bss)};
  const SymbolEquates symbols = {{"_T0109", 0x109}, {"limit", 0x120}, {"_T0240", 0x240}};
  struct Case {
    const char* what;
    std::string_view listing;
    bool lower;
    std::string_view block;
  };
  // Distances are decimal: 0x109 - 0x100 gives +9, 0x190 - 0x180 gives +16, and 0x2 - 0x10 gives
  // -14. In the counted-name case _L0104_2 is nearer but is passed over, so the distance runs from
  // _L0102: 0x109 - 0x102 = 7.
  const Case cases[] = {
      {"inside a string line, from the label below",
       "\tlea STR_TAIL,a0\n\tlea _T0109,a1\n\tmove.w #limit,d0\n"
       "_L00F0:\n\tdc.b 'x'\n_L0100:\n\tdc.b 'abcdefghijkl',0\n",
       false, "_T0109 EQU _L0100+9\nlimit EQU $00000120\nSTR_TAIL EQU _L0100+6\n"},
      {"on a label's place, the label itself",
       "\tlea _T0109,a1\n_L0109:\n\tdc.b 'a'\n", false, "_T0109 EQU _L0109\n"},
      {"no label below in the section: from the one above",
       "\tlea STR_HEAD,a0\n_L0010:\n\tnop\n_L0100:\n\tdc.b 'a'\n", false, "STR_HEAD EQU _L0010-14\n"},
      {"a label of another section anchors nothing",
       "\tlea counter,a0\n_L0010:\n\tnop\n", false, "counter EQU $00000190\n"},
      {"BSS from its own label", "\tlea counter,a0\n_B0180:\n", false, "counter EQU _B0180+16\n"},
      {"a counted name stands elsewhere than its digits say",
       "\tlea _T0109,a1\n_L0102:\n\tnop\n_L0104_2:\n\tnop\n", false, "_T0109 EQU _L0102+7\n"},
      {"past the program: a number", "\tlea _T0240,a1\n_L0100:\n", false, "_T0240 EQU $00000240\n"},
      {"a lower-case listing refers to smart names in lower case",
       "\tlea str_tail,a0\n_l0100:\n\tdc.b 'abcdefgh'\n", true, "str_tail equ _l0100+6\n"},
  };
  for (const Case& c : cases) {
    EquateInputs in;
    in.keyword = equate_keyword(ListingDialect::VqAsm, c.lower);
    // Separate from the keyword: this one lets str_tail in the listing match the symbol STR_TAIL
    // and puts the written name in lower case.
    in.lower_case = c.lower;
    in.labelling_symbols = labelling;
    in.symbol_equates = symbols;
    in.text_start = 0x10000;
    in.places = ProgramPlaces{.text_end = 0x100, .data_end = 0x180, .bss_end = 0x200};
    EXPECT_EQ(block_of(c.listing, in).text, c.block) << c.what;
  }

  // The walk's named labels anchor too; a raw image (no places) keeps numbers.
  const std::vector<std::pair<std::uint32_t, std::string>> walked = {{0x10100, "strings"}};
  EquateInputs in = upper_inputs();
  in.labelling_symbols = labelling;
  in.text_start = 0x10000;
  in.walk_labels = walked;
  in.places = ProgramPlaces{.text_end = 0x200, .data_end = 0x200, .bss_end = 0x200};
  EXPECT_EQ(block_of("\tlea STR_TAIL,a0\nstrings:\n\tdc.b 'abcdefgh'\n", in).text, "STR_TAIL EQU strings+6\n");
  in.places.reset();
  EXPECT_EQ(block_of("\tlea STR_TAIL,a0\nstrings:\n\tdc.b 'abcdefgh'\n", in).text, "STR_TAIL EQU $00000106\n");
}

TEST(EquateBlock, GfaDescriptionTexts) {
  const auto none = gfa_description_texts(std::nullopt);
  EXPECT_FALSE(none.abi);
  EXPECT_FALSE(none.library);

  struct Case {
    GfaRuntimeFinding finding;
    std::string_view abi;
    std::string_view library;
  };
  // The match count is not a minimum: 3 gives the v3 text, while 2 and 9 do not. In library_code
  // two set bits give two names joined by a slash, and the any and unknown codes give plain words.
  const Case cases[] = {
      {{.variant = 0, .library_code = kGfaLibraryAny}, "v2 dispatch ABI", "any"},
      {{.variant = 1, .signature_matches = 3, .library_code = 0b00101}, "v3 frame ABI", "3.50/3.60"},
      {{.variant = 1, .signature_matches = 2, .library_code = 0b10000}, "no v2 dispatch base",
       "3.6TTB"},
      {{.variant = 1, .signature_matches = 9, .library_code = kGfaLibraryUnknown},
       "no v2 dispatch base", "unknown"},
  };
  for (const Case& c : cases) {
    const auto texts = gfa_description_texts(c.finding);
    // Comparing as optionals also fails when no text was returned, without dereferencing an empty
    // one.
    EXPECT_EQ(texts.abi, std::optional<std::string>(c.abi));
    EXPECT_EQ(texts.library, std::optional<std::string>(c.library));
  }
}

}  // namespace
}  // namespace zuviz
