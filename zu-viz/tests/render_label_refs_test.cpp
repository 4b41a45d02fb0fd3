/*
 * Checks the text rules for labels: how an address turns into a name, which names are refused, and
 * how generated names are read back into numbers. The pointer tests share one layout, built afresh
 * by program_naming, and each changes its own copy, so no test depends on another or on the order
 * they run in. Most tests walk a table of inputs and exact results, where an address is written as
 * an offset from kLabelBase because generated names show that offset in hex. The last groups hold
 * the symbol filters, address predicates and map lookups to their boundary cases.
 */
#include "core/address_set.hpp"
#include "labels/label_refs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/dis_options.hpp"
#include "labels/symbol_labels.hpp"

namespace zuviz {
namespace {

// Generated names count from this address, so kLabelBase + 0xA4 appears as 00A4 and an address
// below it wraps in 32 bits.
constexpr std::uint32_t kLabelBase = 0x00010000;

// The digits are address minus base plus the label start, modulo 2^32, padded to at least four.
// With start 256, offset $12A4 gives $13A4; with start $FFFFF000 the sum $1000002A4 loses its top
// bit and prints as 02A4. Lower case applies to the prefix as well as the digits.
TEST(LabelRefs, SyntheticLabelForms) {
  struct Case {
    std::uint32_t address;
    bool lower;
    std::optional<std::string_view> prefix;
    std::optional<std::uint32_t> start;
    const char* expected;
  };
  const Case cases[] = {
      {kLabelBase, false, {}, {}, "_L0000"},
      {kLabelBase + 0xA4, false, {}, {}, "_L00A4"},
      {kLabelBase + 0x12345, false, {}, {}, "_L12345"},        // no truncation to four digits
      {kLabelBase - 16, false, {}, {}, "_LFFFFFFF0"},          // wraps, never clamped
      {kLabelBase + 0x12A4, true, {}, {}, "_l12a4"},
      {kLabelBase + 0x12A4, false, "Lbl", {}, "Lbl12A4"},
      {kLabelBase + 0x12A4, true, "Lbl", {}, "lbl12a4"},
      {kLabelBase + 0x12A4, true, "My_P9", {}, "my_p912a4"},
      {kLabelBase + 0x12A4, false, {}, 256, "_L13A4"},
      {kLabelBase + 0x12A4, false, "x", 0xFFFFF000u, "x02A4"},  // start wraps too
      {kLabelBase + 0x7, false, {}, {}, "_L0007"},
      {kLabelBase + 0xFFFF, true, {}, {}, "_lffff"},
      {kLabelBase + 0x10000, true, "Lbl", {}, "lbl10000"},
      {kLabelBase - 1, true, {}, {}, "_lffffffff"},
      {kLabelBase + 0xABCDEF, false, "Z", {}, "ZABCDEF"},
  };
  for (const auto& c : cases) {
    // The text already in the string must survive, since the writer appends to a line that is
    // being built.
    std::string out = ">";
    write_label_ref(out, c.address, kLabelBase, c.lower, c.prefix, c.start);
    EXPECT_EQ(out, std::string(">") + c.expected);
  }
}

TEST(LabelRefs, ReservedNames) {
  // Three kinds of name are refused: the upper-case "_L" form with its hex digits, register and
  // section names in their exact letter case, and names with a dot or tilde anywhere in them.
  const char* reserved[] = {"_L00FF", "_L12345678", "_L0000", "SP",  "FPIAR", "FPCR", "__etext",
                            "__bss",  "__text",     "__data", ".x",  "a.b",   "a~b",  "D0",
                            "D7",     "A1",         "A7",     "USP", "VBR",   "SFC",  "FP7"};
  // The match is case-sensitive, so "sp", "__BSS" and "_L00ff" stay usable. The "_L" form also
  // needs the right digit count: three digits or nine make an ordinary name.
  const char* usable[] = {"_L00FG", "_L123", "_L123456789", "_l00ff", "_L00ff", "sp",   "Fp0",
                          "d0",     "",      "SPX",         "D8",     "FP8",    "__BSS", "_T0100",
                          "main",   "_L"};
  for (const char* name : reserved) EXPECT_TRUE(is_reserved_label_name(name)) << name;
  for (const char* name : usable) EXPECT_FALSE(is_reserved_label_name(name)) << name;
}

// The register and section tests reject most names on their length or first
// character: every register name and its near misses at each length.
TEST(LabelRefs, ReservedNamesAgainstEveryRegisterAndSection) {
  struct Case {
    const char* name;
    bool reserved;   // by the full rule
    bool synthetic;  // reserved only as the "_L" form
  };
  // The table runs from reserved names to near misses, which are one character short, one too
  // long, in the wrong case or with a wrong last digit. A shortcut on length or first character
  // that is too broad or too narrow fails on one of them.
  const Case cases[] = {
      {"D0", true, false},     {"D1", true, false},     {"D2", true, false},
      {"D3", true, false},     {"D4", true, false},     {"D5", true, false},
      {"D6", true, false},     {"D7", true, false},     {"A0", true, false},
      {"A1", true, false},     {"A2", true, false},     {"A3", true, false},
      {"A4", true, false},     {"A5", true, false},     {"A6", true, false},
      {"A7", true, false},     {"SP", true, false},     {"PC", true, false},
      {"SR", true, false},     {"CCR", true, false},    {"USP", true, false},
      {"VBR", true, false},    {"SFC", true, false},    {"DFC", true, false},
      {"FP0", true, false},    {"FP1", true, false},    {"FP2", true, false},
      {"FP3", true, false},    {"FP4", true, false},    {"FP5", true, false},
      {"FP6", true, false},    {"FP7", true, false},    {"FPSR", true, false},
      {"FPCR", true, false},   {"FPIAR", true, false},  {"__bss", true, false},
      {"__text", true, false}, {"__data", true, false}, {"__etext", true, false},
      {".", true, false},      {"~", true, false},      {"x.", true, false},
      {"EQ~1", true, false},   {"_L.1", true, false},   {"_L0000", true, true},
      {"_LABCDEF", true, true}, {"_L12345678", true, true},
      {"", false, false},      {"D", false, false},     {"P", false, false},
      {"DX", false, false},    {"EQ", false, false},    {"CC", false, false},
      {"SPX", false, false},   {"PCR", false, false},   {"ASP", false, false},
      {"FPIARX", false, false}, {"FPSRX", false, false}, {"FPIA", false, false},
      {"__bs", false, false},  {"__bssx", false, false}, {"__etextx", false, false},
      {"_bss", false, false},  {"x_bss", false, false}, {"__TEXT", false, false},
      {"EQ000001", false, false}, {"_L000", false, false}, {"_L123456789", false, false},
      {"_l0000", false, false}, {"_L000G", false, false}, {"_M0000", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_reserved_label_name(c.name), c.reserved) << '"' << c.name << '"';
    // The second predicate must differ from the first on the "_L" form alone. "_L.1" stays
    // reserved in both, because its dot refuses it and not its prefix.
    EXPECT_EQ(is_reserved_name_except_synthetic(c.name), c.reserved && !c.synthetic)
        << '"' << c.name << '"';
  }
}

TEST(LabelRefs, ValidAndGeneratedCodeNames) {
  // A name may start with a letter, an underscore, "@" or a dot. A "$" is accepted later in the
  // name but not as its first character.
  for (const char* name : {"@loop", ".x", "_a$1", "A", "z9", "_"}) {
    EXPECT_TRUE(is_valid_label_name(name)) << name;
  }
  // Letters outside ASCII are refused too, as are the empty name, a leading digit, and a hyphen or
  // space inside.
  for (const char* name : {"", "1abc", "a-b", "a b", "\u00e9t\u00e9", "$x"}) {
    EXPECT_FALSE(is_valid_label_name(name)) << name;
  }
  // Here the hex digits may be of either case, or mixed, but the "_T" must be upper case. Reading
  // names back is looser and takes "_t" as well.
  for (const char* name : {"_T0100", "_T00ab", "_T12aB56"}) {
    EXPECT_TRUE(is_generated_code_label(name)) << name;
  }
  for (const char* name : {"_T123", "_T1234567", "_TGGGG", "_L0100", "T01000", "_t00ab"}) {
    EXPECT_FALSE(is_generated_code_label(name)) << name;
  }
}

using Entries = std::vector<LabelEntry>;

TEST(LabelReadBack, KeepsGeneratedNamesWithTheirNumbers) {
  // The numbers 1 to 11 only mark the entries: none of them may reach the result, whose values
  // come from the digits in the names. A decimal suffix such as "_3" is allowed and stays in the
  // name without changing the value, while "_x" or a bare trailing underscore drops the entry.
  const Entries in = {
      {"_L12A4", 1},   {"_t0100_3", 2},   {"_L12A4_x", 3}, {"_L12A4_", 4}, {"_LGGGG", 5},
      {"_L123456789", 6}, {"main", 7},     {"_", 8},        {"_l00ff", 9},  {"_T0042_17", 10},
      {"_L", 11},
  };
  const Entries expected = {{"_L12A4", 0x12A4}, {"_t0100_3", 0x100}, {"_l00ff", 0xFF},
                            {"_T0042_17", 0x42}};
  EXPECT_EQ(filter_auto_label_names(in, {}, {}, std::nullopt, std::nullopt), expected);
}

TEST(LabelReadBack, SkipSetsPrefixAndLabelStart) {
  // With label start $100, "_L0150" reads as $50 and "_L0050" would fall below zero. The prefix is
  // matched in any letter case, so "lbl0200" gives $100 and "LBL0300" gives $200.
  const Entries in = {{"_L0150", 0}, {"_L0050", 0}, {"_T0050", 0}, {"lbl0200", 0},
                      {"LBL0300", 0}, {"Lbl00zz", 0}, {"_L0400", 0}, {"_L0500", 0}};
  DisOptions options = default_dis_options();
  options.label_prefix = "Lbl";
  options.label_start = 0x100;
  // Each skip set holds one name that would otherwise be kept, so ignoring either set adds an
  // entry to the result.
  const std::unordered_set<std::string> skip_a = {"_L0400"};
  const std::unordered_set<std::string> skip_b = {"_L0500"};
  // Below the label start is dropped; code labels keep their number; a name
  // that matches the prefix never falls back to the "_L" rule.
  const Entries expected = {{"_L0150", 0x50}, {"_T0050", 0x50}, {"lbl0200", 0x100},
                            {"LBL0300", 0x200}};
  EXPECT_EQ(filter_auto_label_names(in, skip_a, skip_b, options), expected);
}

// Text $10000-$10100, data $10100-$10200, bss $10200-$10300.
LabelNaming program_naming() {
  // The sections touch, so the end of one is the start of the next and the tests can ask which of
  // the two owns the shared address.
  LabelNaming n;
  n.bounds = SectionBounds{.text_start = kLabelBase,
                           .text_end = kLabelBase + 0x100,
                           .data_start = kLabelBase + 0x100,
                           .data_end = kLabelBase + 0x200,
                           .bss_start = kLabelBase + 0x200,
                           .bss_end = kLabelBase + 0x300,
                           .text_size = 0x100,
                           .data_size = 0x100,
                           .bss_size = 0x100,
                           .label_base = kLabelBase};
  n.section_base = kLabelBase;
  // Offset $20 is named in both the first and the second map on purpose: only the order of lookup
  // decides between FIRST and SECOND.
  n.first_names = {{kLabelBase + 0x20, "FIRST"}};
  n.second_names = {{kLabelBase + 0x10, "MSG_HELLO"}, {kLabelBase + 0x20, "SECOND"}};
  n.third_names = {{kLabelBase + 0x40, "OUTSIDE"}};
  // Two targets lie in text and one in data, the latter to show that a label target outranks the
  // section's own "_D" form.
  n.label_targets = {kLabelBase + 0x60, kLabelBase + 0x70, kLabelBase + 0x110};
  return n;
}

std::string pointer_text(const LabelNaming& n, std::uint32_t address) {
  std::string out;
  label_for_address(out, n, address);
  return out;
}

// An exact name comes first, then a label target, then the forms one byte past either of them, and
// last a form chosen by section: "_L" in text, "_D" in data, "_B" in bss and "_T" outside all
// three. Offset $61 has no name or target, but $60 is a target, so it becomes "_L0060+1".
TEST(LabelPointers, ChoosesNameSectionOrGeneratedForm) {
  const LabelNaming n = program_naming();
  struct Case {
    std::uint32_t address;
    const char* expected;
  };
  const Case cases[] = {
      {kLabelBase + 0x20, "FIRST"},        // the first map wins
      {kLabelBase + 0x10, "MSG_HELLO"},
      {kLabelBase + 0x40, "OUTSIDE"},
      {kLabelBase + 0x11, "MSG_HELLO+1"},  // one byte past a named string
      {kLabelBase + 0x12, "_L0012"},       // no "+2" form
      {kLabelBase + 0x41, "_L0041"},       // the third map gives no "+1" form
      {kLabelBase + 0x61, "_L0060+1"},
      {kLabelBase + 0x60, "_L0060"},
      {kLabelBase + 0x110, "_L0110"},      // a label target in data keeps its label
      {kLabelBase + 0x120, "_D0120"},
      {kLabelBase + 0x200, "_B0200"},      // the data end is the bss start
      {kLabelBase + 0x300, "_B0300"},      // the bss end is still bss
      {kLabelBase + 0x301, "_T0301"},
      {kLabelBase - 2, "_TFFFFFFFE"},
  };
  for (const auto& c : cases) EXPECT_EQ(pointer_text(n, c.address), c.expected) << std::hex << c.address;
}

TEST(LabelPointers, DataEndWithEmptyBssIsData) {
  LabelNaming n = program_naming();
  // Both bss bounds move to the data end, so the bss is empty and cannot claim that address.
  // Offset $200 is then data instead of "_B0200", and $201 lies outside every section.
  n.bounds.bss_start = n.bounds.bss_end = n.bounds.data_end;
  n.bounds.bss_size = 0;
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x200), "_D0200");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x201), "_T0201");
}

// A lower-case listing defines every label in lower case; its references
// follow, or they would name other, undefined labels.
TEST(LabelPointers, LowerCaseListingsNameLabelsAsDefined) {
  LabelNaming n = program_naming();
  n.lowercase = true;
  // The prefix replaces the "_L" form alone and is lowered with it. The data, bss and outside
  // forms keep their own letters.
  n.label_prefix = "Lbl";
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x6A), "lbl006a");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x61), "lbl0060+1");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x2AB), "_b02ab");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x1AB), "_d01ab");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0xABCD), "_tabcd");
}

TEST(LabelPointers, FilterAndSectionName) {
  LabelNaming n = program_naming();
  n.label_filter.emplace();  // present but empty: no synthetic labels at all
  // An address whose label is filtered out is still written, as the base label plus an unpadded
  // hex offset.
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x60), "_L0000+$60");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x61), "_L0000+$61");  // the target below is filtered out
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x11), "MSG_HELLO+1");  // names are no synthetic labels
  // A section name takes the place of the base label in that form. Offset $10000 lies beyond the
  // bss and uses it as well, not the "_T" form.
  n.section_name = "TEXT";
  EXPECT_EQ(pointer_text(n, kLabelBase + 0xAB), "TEXT+$AB");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x10000), "TEXT+$10000");
  // Letting one target through the filter brings back both its label and the form one byte past
  // it.
  n.label_filter->insert(kLabelBase + 0x60);
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x60), "_L0060");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x61), "_L0060+1");
}

TEST(LabelPointers, ReadyLabelTextsReplaceSyntheticOnes) {
  LabelNaming n = program_naming();
  // Only $70 gets a text of its own, and the "+1" form must be built on that text, not on the
  // digits.
  n.label_texts = AddressNameMap{{kLabelBase + 0x70, "loop"}};
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x70), "loop");
  EXPECT_EQ(pointer_text(n, kLabelBase + 0x71), "loop+1");
}

TEST(LabelPointers, PlusOffsetRange) {
  const LabelNaming n = program_naming();
  // Offsets are tried upwards from the lower limit: $12 and $11 have no label, and the third step
  // back reaches MSG_HELLO at $10. An upper limit of 2 stops before it.
  EXPECT_EQ(first_label_plus_offset(n, kLabelBase + 0x13, 1, 4), "MSG_HELLO+3");
  EXPECT_EQ(first_label_plus_offset(n, kLabelBase + 0x13, 1, 2), std::nullopt);
  EXPECT_EQ(label_plus_offset(n, 3, kLabelBase, 4), std::nullopt);  // would reach below 0
  // From address 0 even the first step would go below zero, so the largest possible limit must
  // still find nothing and must not wrap to the top of memory.
  EXPECT_EQ(first_label_plus_offset(n, 0, 1, 0xFFFFFFFFu), std::nullopt);
}

TEST(LabelAutoSymbols, NamesDataAndBssAddresses) {
  const LabelNaming n = program_naming();
  // "table" lies in data, where a name could be generated, so it shows that the map is asked
  // first. "start" is in text, where the map is the only source.
  const AddressNameMap names = {{kLabelBase + 0x30, "start"}, {kLabelBase + 0x140, "table"}};
  const std::vector<ProgramSymbol> none;
  struct Case {
    std::uint32_t address;
    std::optional<std::string> name;
    SymbolSegment segment;
  };
  const Case cases[] = {
      {kLabelBase + 0x110, "_D0110", SymbolSegment::Data},
      {kLabelBase + 0x140, "table", SymbolSegment::Data},
      {kLabelBase + 0x200, "_B0200", SymbolSegment::Bss},
      {kLabelBase + 0x300, "_B0300", SymbolSegment::Bss},
      {kLabelBase + 0x30, "start", SymbolSegment::Text},
      {kLabelBase + 0x32, std::nullopt, SymbolSegment::Text},  // text is named only from the map
      {kLabelBase + 0x301, std::nullopt, SymbolSegment::Text},
  };
  for (const auto& c : cases) {
    const auto made = auto_label_for_address(n.bounds, names, none, c.address);
    // Both sides must agree on whether there is a symbol before either is dereferenced; the line
    // after skips the cases where neither has one.
    ASSERT_EQ(made.has_value(), c.name.has_value()) << std::hex << c.address;
    if (!made) continue;
    EXPECT_EQ(*made, (ProgramSymbol{*c.name, c.address, 0, false, c.segment}));
  }
}

TEST(LabelAutoSymbols, ExistingSymbolsWin) {
  const LabelNaming n = program_naming();
  const std::uint32_t a = kLabelBase + 0x110;
  // The name map is left empty, so only the existing symbols can prevent a generated one.
  const auto made = [&](std::vector<ProgramSymbol> symbols) {
    return auto_label_for_address(n.bounds, {}, symbols, a).has_value();
  };
  EXPECT_FALSE(made({{"buffer", a, 0, false, SymbolSegment::Data}}));
  EXPECT_TRUE(made({{".L1", a, 0, false, SymbolSegment::Data}}));  // reserved names do not count
  EXPECT_FALSE(made({{"_D0110", a, 0, false, SymbolSegment::Data}}));
  // Writing "_D0110" for this address would define the name twice, even though the existing symbol
  // stands at another address.
  EXPECT_FALSE(made({{"_D0110", kLabelBase, 0, false, SymbolSegment::Text}}));  // name taken elsewhere
}

TEST(LabelRefs, LabelTextOfSymbolLabels) {
  SymbolLabels labels = build_symbol_labels({}, kLabelBase, static_cast<std::int32_t>(kLabelBase));
  labels.label_names.insert_or_assign(kLabelBase + 4, "entry");
  std::string out;
  label_text_for_address(out, labels, kLabelBase + 4);
  out += ' ';
  label_text_for_address(out, labels, kLabelBase + 6);
  // The settings are changed between calls and take effect at once, as the text is made at each
  // call. Offset $A plus start $10 gives "q001a".
  labels.lowercase = true;
  labels.label_prefix = "Q";
  labels.label_start = 0x10;
  out += ' ';
  label_text_for_address(out, labels, kLabelBase + 0xA);
  EXPECT_EQ(out, "entry _L0006 q001a");
}

TEST(LabelFilters, SymbolPredicates) {
  // Accepts even addresses only, so the symbol at kLabelBase + 1 is refused for its address and
  // the later ones for their name or segment.
  const auto plausible = [](std::uint32_t address) { return address % 2 == 0; };
  const ProgramSymbol text{"main", kLabelBase, 0, true, SymbolSegment::Text};
  EXPECT_TRUE(is_user_symbol_candidate(text, plausible));
  EXPECT_FALSE(is_user_symbol_candidate(ProgramSymbol{"main", kLabelBase + 1, 0, true, SymbolSegment::Text},
                                        plausible));
  EXPECT_FALSE(is_user_symbol_candidate(ProgramSymbol{"_T0100", kLabelBase, 0, true, SymbolSegment::Text}, plausible));
  EXPECT_FALSE(is_user_symbol_candidate(ProgramSymbol{"_L0100", kLabelBase, 0, true, SymbolSegment::Text}, plausible));
  EXPECT_FALSE(is_user_symbol_candidate(ProgramSymbol{"main", kLabelBase, 0, true, SymbolSegment::Data}, plausible));

  // Both "_L0100" and "A0" are in the set, yet only the first is listed: this filter exempts the
  // synthetic form from the reserved names but not the registers. The limit 6 is exclusive.
  const std::unordered_set<std::string> names = {"_L0100", "A0", "ok"};
  EXPECT_TRUE(is_listed_symbol_label(ProgramSymbol{"_L0100", 5, 0, false, SymbolSegment::Text}, 6, names));
  EXPECT_TRUE(is_listed_symbol_label(ProgramSymbol{"ok", 5, 0, false, SymbolSegment::Text}, 6, names));
  EXPECT_FALSE(is_listed_symbol_label(ProgramSymbol{"ok", 6, 0, false, SymbolSegment::Text}, 6, names));
  EXPECT_FALSE(is_listed_symbol_label(ProgramSymbol{"A0", 5, 0, false, SymbolSegment::Text}, 6, names));
  EXPECT_FALSE(is_listed_symbol_label(ProgramSymbol{"no", 5, 0, false, SymbolSegment::Text}, 6, names));

  EXPECT_TRUE(is_global_data_symbol(ProgramSymbol{"buf", 0, 0, true, SymbolSegment::Bss}));
  EXPECT_FALSE(is_global_data_symbol(ProgramSymbol{"buf", 0, 0, false, SymbolSegment::Bss}));
  // The dot makes the name reserved, which rules the symbol out although it is global and in data.
  EXPECT_FALSE(is_global_data_symbol(ProgramSymbol{"buf.x", 0, 0, true, SymbolSegment::Data}));
  EXPECT_TRUE(is_global_text_symbol(ProgramSymbol{"f", 0, 0, true, SymbolSegment::Text}));
  EXPECT_FALSE(is_global_text_symbol(ProgramSymbol{"f", 0, 0, true, SymbolSegment::Abs}));
}

TEST(LabelFilters, AddressPredicates) {
  // An address is refused only when it is in the first set, missing from the second and in the
  // third. Address 1 meets all three conditions at first, and each later call breaks one of them.
  const AddressSet s1 = {1, 2}, s2 = {2}, s3 = {1, 2, 3}, empty;
  EXPECT_FALSE(address_in_label_sets(s1, s2, s3, 1));  // in S1, not in S2, in S3
  EXPECT_TRUE(address_in_label_sets(s1, s2, s3, 2));
  EXPECT_TRUE(address_in_label_sets(s1, s2, empty, 1));
  EXPECT_TRUE(address_in_label_sets(empty, s2, s3, 1));

  const ReferrerTable refs = {{0x100, {0x10, 0x20}}, {0x200, {}}};
  const AddressSet excluded = {0x20};
  // A single referrer in the excluded set is enough to fail: $10 is outside it, but $20 is not.
  EXPECT_FALSE(has_refs_only_outside_of(0x100, refs, excluded));
  EXPECT_TRUE(has_refs_only_outside_of(0x100, refs, empty));
  EXPECT_FALSE(has_refs_only_outside_of(0x200, refs, empty));  // no referrer at all
  EXPECT_FALSE(has_refs_only_outside_of(0x300, refs, empty));

  const std::map<std::string, std::uint32_t> by_name = {{"main", 0x10}};
  EXPECT_EQ(lookup_named_symbol("main", by_name), (LabelEntry{"main", 0x10}));
  EXPECT_EQ(lookup_named_symbol("other", by_name), std::nullopt);

  // The window includes its start and excludes its end.
  EXPECT_TRUE(address_in_window(4, 4, 5));
  EXPECT_FALSE(address_in_window(5, 4, 5));
  // The span starts 28 bytes after the given offset: $10 + $1C = $2C, and a size of $20 ends it at
  // $4C. A size of zero gives no span.
  EXPECT_EQ(section_file_span(0x10, 0x20, 0), (std::pair<std::uint64_t, std::uint64_t>{0x2C, 0x4C}));
  // The sum needs more than 32 bits, so it must be made in 64 or the end would wrap to a small
  // offset.
  EXPECT_EQ(section_file_span(0xFFFFFFFFu, 0xFFFFFFFFu, 0)->second, 0x1FFFFFFFEull + 28);
  EXPECT_EQ(section_file_span(0x10, 0, 0), std::nullopt);
  EXPECT_TRUE(span_nonempty(1, 2));
  EXPECT_FALSE(span_nonempty(2, 2));
}

// Each address drops one more map from the front, so a lookup in the wrong order returns another
// map's text.
TEST(ImageAccess, LabelNameAtTriesTheMapsInOrder) {
  const AddressNameMap first = {{1, "first"}};
  const AddressNameMap symbols = {{1, "symbol"}, {2, "symbol"}};
  const AddressNameMap second = {{2, "second"}, {3, "second"}};
  EXPECT_EQ(label_name_at(first, symbols, second, 1), "first");
  EXPECT_EQ(label_name_at(first, symbols, second, 2), "symbol");
  EXPECT_EQ(label_name_at(first, symbols, second, 3), "second");
  EXPECT_EQ(label_name_at(first, symbols, second, 4), std::nullopt);
  const std::unordered_map<std::uint32_t, int> map = {{5, 50}};
  // The lookup returns a pointer, null for a missing key, so the test has to stop here before the
  // next line reads through it.
  ASSERT_NE(address_in_map(map, 5), nullptr);
  EXPECT_EQ(*address_in_map(map, 5), 50);
  EXPECT_EQ(address_in_map(map, 6), nullptr);
}

}  // namespace
}  // namespace zuviz
