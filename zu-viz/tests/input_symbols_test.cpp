/*
 * Checks how the raw bytes of a program's symbol table become named, located symbols. Small
 * builders append big-endian records to a byte vector, header_for describes that vector, and
 * read_program_symbols turns the two and a load base into symbols or a discard note. Name cleaning
 * and record recognition are also tested alone. The corpus tests take the same path with tables
 * that symbol_area cuts out of real program files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "input/program_symbols.hpp"
#include "vq/base/bytes.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// A base other than zero makes a rebased value differ from the stored one: $40 in a text record
// must come out as $10040, while an absolute symbol keeps its number.
constexpr std::uint32_t kSymbolsBase = 0x00010000;

// One 14-byte DRI record: up to 8 name bytes (zero-padded), type word, value.
void dri(ByteVec& t, std::string_view name, std::uint16_t type, std::uint32_t value) {
  // The loop length is fixed, so a longer name is cut and the type word starts at byte 8, which
  // the long-name tests depend on.
  for (std::size_t i = 0; i < 8; ++i) t.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  vq::put_be16(t, type);
  vq::put_be32(t, value);
}

// A 14-byte record that is all name text (a GST long-name continuation).
void gst_piece(ByteVec& t, std::string_view text) {
  for (std::size_t i = 0; i < 14; ++i) t.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// A 22-byte DVP record.
void dvp(ByteVec& t, std::string_view name, std::uint16_t flags, std::uint32_t value) {
  // A name of exactly sixteen characters fills the field with no zero after it, so the reader must
  // stop at the field's end.
  for (std::size_t i = 0; i < 16; ++i) t.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  vq::put_be16(t, flags);
  vq::put_be32(t, value);
}

// The symbol size comes from the vector, so header and bytes agree. Counted from the text start,
// the default sizes put text at $0-$1000, data at $1000-$1100 and bss at $1100-$1200.
SymtabHeaderFields header_for(const ByteVec& table, std::uint32_t text = 0x1000, std::uint32_t data = 0x100,
                              std::uint32_t bss = 0x100) {
  return SymtabHeaderFields{text, data, bss, static_cast<std::uint32_t>(table.size()), 0};
}

// By the expectations below, $0200, $0400 and $0100 select text, data and bss. $A200 comes out
// global and $8200 does not, which leaves $2000 as the global bit.
constexpr std::uint16_t kTextGlobal = 0xA200;
constexpr std::uint16_t kDataGlobal = 0xA400;
constexpr std::uint16_t kBssGlobal = 0xA100;

// An empty note means the table is accepted. The dvp flag is an expected result, not an input, and
// is false for a table that starts like DVP but is refused.
struct NoteCase {
  const char* what;
  ByteVec table;
  std::uint32_t reserved;
  std::optional<std::string_view> note;
  bool dvp;
};

// The order of the shape checks matters where two of them fit. The 48-byte DVP head is also a
// multiple of 12, so its $07 $01 start must be looked at before the nlist test, or it would get
// the nlist note.
TEST(Symbol, ShapeChoiceAndDiscardNotes) {
  const std::string_view kDvpShape =
      "DVP symtab region (0x0701 magic) is not 22-byte stride aligned or shorter than 48 bytes";
  const std::string_view kMint = "MiNT/GCC symtab (not a DRI 14-byte symbol table; not parsed yet)";
  const std::string_view kNlist =
      "sym_size is a multiple of 12 (MiNT/GCC 12-byte nlist \u2014 not a DRI 14-byte symbol table; not "
      "parsed yet)";
  const std::string_view kNot14 = "sym_size is not a multiple of 14 (not a DRI symbol table)";
  const std::string_view kNotDri = "sym region does not look like a DRI symbol table";

  ByteVec main_rec;
  dri(main_rec, "main", kTextGlobal, 0x40);
  ByteVec dvp48(48, 0);
  dvp48[0] = 0x07;
  dvp48[1] = 0x01;
  ByteVec dvp49 = dvp48;
  dvp49.push_back(0);
  ByteVec gnu;
  dri(gnu, "GNU xxxx", kTextGlobal, 0);
  ByteVec gcc;
  dri(gcc, "GCC:abcd", kTextGlobal, 0);
  ByteVec control;
  dri(control, "ma\x01n", kTextGlobal, 0);
  ByteVec punct;
  dri(punct, "+-*", kTextGlobal, 0);
  ByteVec bad_second = main_rec;
  dri(bad_second, "ma\x7Fn", kTextGlobal, 0);
  ByteVec long_then_high;  // a long-name record followed by a record whose byte 8 is $80
  // $A248 is $A200 with $48 in the low byte, the mark of a name that goes on in the next record.
  // Eight digits fill bytes 0 to 7 of that record, so $80 falls on byte 8.
  dri(long_then_high, "VERYLONG", 0xA248, 0);
  gst_piece(long_then_high, std::string("12345678\x80xxxxx"));
  ByteVec letters_type;  // a type word that reads as two letters is name text
  dri(letters_type, "main", 0x4142, 0);

  // The sizes steer the notes: 24 is a multiple of 12 but not of 14, 25 of neither, and 49 leaves
  // one stray byte after the DVP head. The MiNT row uses the same record as the last row, so the
  // reserved field alone turns it away.
  const NoteCase cases[] = {
      {"empty table", {}, 0, std::nullopt, false},
      {"one byte $07", {0x07}, 0, kNot14, false},
      {"24 bytes", ByteVec(24, 'A'), 0, kNlist, false},
      {"25 bytes", ByteVec(25, 'A'), 0, kNot14, false},
      {"DVP head only", dvp48, 0, std::nullopt, true},
      {"DVP head plus one byte", dvp49, 0, kDvpShape, false},
      {"$07 $01 too short", {0x07, 0x01, 0, 0}, 0, kDvpShape, false},
      {"MiNT marker", main_rec, 0x4D694E54, kMint, false},
      {"GNU note", gnu, 0, kNotDri, false},
      {"GCC note", gcc, 0, kNotDri, false},
      {"control byte in name", control, 0, kNotDri, false},
      {"no name character", punct, 0, kNotDri, false},
      {"second record refused", bad_second, 0, kNotDri, false},
      {"long name then byte 8 >= $80", long_then_high, 0, kNotDri, false},
      {"letter pair type word", letters_type, 0, kNotDri, false},
      {"one good record", main_rec, 0, std::nullopt, false},
  };
  for (const NoteCase& c : cases) {
    SymtabHeaderFields h = header_for(c.table);
    h.reserved = c.reserved;
    const ProgramSymbolTable t = read_program_symbols(c.table, h, kSymbolsBase);
    EXPECT_EQ(t.symtab_discard, c.note) << c.what;
    EXPECT_EQ(t.dvp_table, c.dvp) << c.what;
    if (c.note) {
      EXPECT_TRUE(t.symbols.empty()) << c.what;
    }
  }
}

// Letters, digits, '_', '.' and '@' pass through; the other bytes tried here turn into _x and two
// upper-case hex digits. A leading digit is escaped too: "2ND" gives _x32ND because '2' is $32,
// while "a2" stays.
TEST(Symbol, CleanSymbolName) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  // The zero-byte row needs its explicit length: built from the bare literal, the string would be
  // empty and come out as "_".
  const Case cases[] = {
      {"", "_"},           {"main", "main"},         {"2ND", "_x32ND"},   {"A B", "A_x20B"},
      {"a2", "a2"},        {".L@_x", ".L@_x"},       {"\xFF", "_xFF"},    {"a-b", "a_x2Db"},
      {"9", "_x39"},       {std::string("\0", 1), "_x00"},
  };
  for (const Case& c : cases) {
    const ByteVec bytes(c.raw.begin(), c.raw.end());
    EXPECT_EQ(clean_symbol_name(bytes), c.expected) << c.raw;
  }
}

// Ten bytes, the name and the type word, are enough for a verdict. A type word that reads as two
// letters is refused: $4142 is "AB" and fails, $4120 is "A" and a space and passes.
TEST(Symbol, LooksLikeDriRecord) {
  struct Case {
    // The literals spell out their zero bytes because eight bytes are copied from this pointer; a
    // plain "main" would have just five.
    const char* name;  // 8 bytes
    std::uint16_t type;
    bool expected;
  };
  const Case cases[] = {
      {"main\0\0\0\0", 0xA200, true},  {"GNU abcd", 0xA200, false}, {"GCC:abcd", 0xA200, false},
      {"\x01main\0\0\0", 0xA200, false}, {"   \0\0\0\0\0", 0xA200, false},
      {"main\0\0\0\0", 0x0800, true},  {"main\0\0\0\0", 0xA000, true},  // $8000 with $2000
      {"main\0\0\0\0", 0x2100, true},  {"main\0\0\0\0", 0x4142, false},  // "AB": name text
      {"main\0\0\0\0", 0x4120, true},  {"main\0\0\0\0", 0x0000, true},
  };
  for (const Case& c : cases) {
    ByteVec r(c.name, c.name + 8);
    vq::put_be16(r, c.type);
    EXPECT_EQ(looks_like_dri_record(r), c.expected) << c.name << " " << c.type;
  }
  EXPECT_FALSE(looks_like_dri_record(ByteVec{'m', 'a', 'i', 'n'}));  // too short to judge
}

TEST(Symbol, DriRecordsNamesSegmentsAndSkips) {
  ByteVec t;
  dri(t, "main", kTextGlobal, 0x40);
  dri(t, "first", 0xA000, 0x10);          // global with no segment bit: skipped
  dri(t, "   ", 0x0200, 0x44);            // spaces only: named "_"
  dri(t, "2ND", 0x0200, 0x48);
  dri(t, "A B", 0x0800, 0x1234);          // absolute
  dri(t, "odd", 0x0000, 0x50);            // no segment bits: unknown, rebased like text
  dri(t, "buf", kBssGlobal, 0x1100 + 8);
  dri(t, "SHORT", kTextGlobal, 0x60);     // DRI continuation records follow
  // Eleven records give seven symbols: "first" is skipped and these three continuations join
  // SHORT, which keeps its value $60. SHORT has neither the $48 mark nor a full eight-character
  // name, so the chain hangs on the records that follow it.
  dri(t, "ER_NAME", 0x0048, 0);
  dri(t, "S", 0x0048, 0);
  dri(t, "ALONE", 0x0048, 0);             // belongs to SHORT's chain too
  const ProgramSymbolTable st = read_program_symbols(t, header_for(t), kSymbolsBase);
  ASSERT_FALSE(st.symtab_discard);
  const std::vector<ProgramSymbol> expected = {
      {"main", kSymbolsBase + 0x40, kTextGlobal, true, SymbolSegment::Text},
      {"_", kSymbolsBase + 0x44, 0x0200, false, SymbolSegment::Text},
      {"_x32ND", kSymbolsBase + 0x48, 0x0200, false, SymbolSegment::Text},
      {"A_x20B", 0x1234, 0x0800, false, SymbolSegment::Abs},
      {"odd", kSymbolsBase + 0x50, 0x0000, false, SymbolSegment::Unknown},
      {"buf", kSymbolsBase + 0x1108, kBssGlobal, true, SymbolSegment::Bss},
      {"SHORTER_NAMESALONE", kSymbolsBase + 0x60, kTextGlobal, true, SymbolSegment::Text},
  };
  EXPECT_EQ(st.symbols, expected);
}

// A marked name takes pieces while they fill their 14 bytes; a shorter one, like NAME12, is the
// last. The next symbol also ends a chain, because byte 8 of its record is the high byte of its
// type word, $A2 or $82. The twelve records make 168 bytes, a multiple of 12 as well as 14, so the
// DRI reading has to win over the nlist note.
TEST(Symbol, GstLongNames) {
  ByteVec t;
  dri(t, "VERYLONG", 0xA248, 0x100);
  gst_piece(t, "NAME12");
  dri(t, "TWOPIECE", 0xA248, 0x104);
  gst_piece(t, "ABCDEFGHIJKLMN");  // fills its record: the chain goes on
  gst_piece(t, "OP  ");            // trailing spaces dropped
  dri(t, "CHAINEND", 0xA248, 0x108);
  gst_piece(t, "ABCDEFGHIJKLMN");
  gst_piece(t, "              ");  // spaces only: adds nothing, and ends nothing
  dri(t, "tst_add_", 0xA248, 0x10C);
  gst_piece(t, "1");               // a digit continues the name
  dri(t, "NOPIECE_", 0xA248, 0x110);
  dri(t, "next", 0x8200, 0x114);   // byte 8 is $82: refused as a piece, read as a record
  const ProgramSymbolTable st = read_program_symbols(t, header_for(t), 0);
  ASSERT_FALSE(st.symtab_discard);
  std::vector<std::string> names;
  std::vector<std::uint32_t> values;
  for (const ProgramSymbol& s : st.symbols) {
    names.push_back(s.name);
    values.push_back(s.value);
    EXPECT_EQ(s.segment, SymbolSegment::Text) << s.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"VERYLONGNAME12", "TWOPIECEABCDEFGHIJKLMNOP",
                                             "CHAINENDABCDEFGHIJKLMN", "tst_add_1", "NOPIECE_", "next"}));
  EXPECT_EQ(values, (std::vector<std::uint32_t>{0x100, 0x104, 0x108, 0x10C, 0x110, 0x114}));
}

// The full piece asks for another one, but the table ends. The 8 plus 14 characters gathered so
// far are kept rather than dropped.
TEST(Symbol, TruncatedLongNameChainStopsAtTheTableEnd) {
  ByteVec t;
  dri(t, "VERYLONG", 0xA248, 0x100);
  gst_piece(t, "ABCDEFGHIJKLMN");  // full piece, and nothing after it
  const ProgramSymbolTable st = read_program_symbols(t, header_for(t), 0);
  ASSERT_EQ(st.symbols.size(), 1u);
  EXPECT_EQ(st.symbols[0].name, "VERYLONGABCDEFGHIJKLMN");
}

// The flag word is not read like a DRI type word: $1000 gives a global text symbol, and $0048 is
// no continuation, so "skipped" is left out and not joined to "start".
TEST(Symbol, DvpRecords) {
  ByteVec t(48, 0);
  t[0] = 0x07;
  t[1] = 0x01;
  dvp(t, "start", 0x1000, 0x20);
  dvp(t, "skipped", 0x0048, 0x24);
  dvp(t, "table", 0x0400, 0x1008);
  dvp(t, "space here", 0x0800, 0xFFFF);
  dvp(t, "sixteen_chars_xx", 0x0100, 0x1100);
  const ProgramSymbolTable st = read_program_symbols(t, header_for(t), kSymbolsBase);
  EXPECT_TRUE(st.dvp_table);
  EXPECT_FALSE(st.symtab_discard);
  const std::vector<ProgramSymbol> expected = {
      {"start", kSymbolsBase + 0x20, 0x1000, true, SymbolSegment::Text},
      {"table", kSymbolsBase + 0x1008, 0x0400, false, SymbolSegment::Data},
      {"space_x20here", 0xFFFF, 0x0800, false, SymbolSegment::Abs},
      {"sixteen_chars_xx", kSymbolsBase + 0x1100, 0x0100, false, SymbolSegment::Bss},
  };
  EXPECT_EQ(st.symbols, expected);
}

// The choice is made for a segment's symbols together. With data at $100-$120, the values 0 and 4
// fit the data size but lie outside that range, so $100 is added to both. In the mixed row $104
// does not fit a size of $20, so $4 is left alone too. For bss the shift is text plus data, $120,
// and $3C becomes $15C.
TEST(Symbol, SegmentRelativeValuesAreRebasedOnlyWhenTheyCannotBeAddresses) {
  struct Case {
    const char* what;
    std::uint16_t type;
    std::uint32_t a, b;
    std::uint32_t expected_a, expected_b;
  };
  // text $100, data $20, bss $40
  const Case cases[] = {
      {"data relative", kDataGlobal, 0x0, 0x4, kSymbolsBase + 0x100, kSymbolsBase + 0x104},
      {"data as addresses", kDataGlobal, 0x100, 0x104, kSymbolsBase + 0x100, kSymbolsBase + 0x104},
      {"data mixed", kDataGlobal, 0x4, 0x104, kSymbolsBase + 0x4, kSymbolsBase + 0x104},
      {"bss relative", kBssGlobal, 0x0, 0x3C, kSymbolsBase + 0x120, kSymbolsBase + 0x15C},
      {"bss as addresses", kBssGlobal, 0x120, 0x124, kSymbolsBase + 0x120, kSymbolsBase + 0x124},
      {"text never moves", kTextGlobal, 0x0, 0x4, kSymbolsBase, kSymbolsBase + 4},
      {"abs never moves", 0x0800, 0x0, 0x4, 0x0, 0x4},
  };
  for (const Case& c : cases) {
    ByteVec t;
    dri(t, "one", c.type, c.a);
    dri(t, "two", c.type, c.b);
    const ProgramSymbolTable st = read_program_symbols(t, header_for(t, 0x100, 0x20, 0x40), kSymbolsBase);
    ASSERT_EQ(st.symbols.size(), 2u) << c.what;
    EXPECT_EQ(st.symbols[0].value, c.expected_a) << c.what;
    EXPECT_EQ(st.symbols[1].value, c.expected_b) << c.what;
  }
  // Values that fit the data size but also lie in the data range counted from
  // the text start are addresses already: text $10, data $100.
  ByteVec both;
  // Data covers $10-$110 here, so $20 and $24 lie within it. Taken as relative they would come out
  // as $30 and $34.
  dri(both, "one", kDataGlobal, 0x20);
  dri(both, "two", kDataGlobal, 0x24);
  const ProgramSymbolTable ambiguous = read_program_symbols(both, header_for(both, 0x10, 0x100, 0), kSymbolsBase);
  EXPECT_EQ(ambiguous.symbols[0].value, kSymbolsBase + 0x20);
  EXPECT_EQ(ambiguous.symbols[1].value, kSymbolsBase + 0x24);
  // An empty data segment never takes values as relative.
  ByteVec t;
  dri(t, "one", kDataGlobal, 0);
  EXPECT_EQ(read_program_symbols(t, header_for(t, 0x100, 0, 0), kSymbolsBase).symbols[0].value, kSymbolsBase);
  // Rebasing wraps in 32 bits.
  ByteVec w;
  // $FFFFFFF8 + $10 is $100000008, of which the low 32 bits are 8.
  dri(w, "top", kTextGlobal, 0x10);
  EXPECT_EQ(read_program_symbols(w, header_for(w), 0xFFFFFFF8u).symbols[0].value, 0x8u);
  EXPECT_EQ(read_program_symbols_at_default_base(w, header_for(w)).symbols[0].value, kSymbolsBase + 0x10);
}

// Both tables have 70 bytes, and the cuts fall inside records, between a long name and its pieces,
// and inside the DVP head. The rule checked is that a discard note and symbols do not come
// together.
TEST(Symbol, EveryPrefixOfATableIsSafe) {
  ByteVec t;
  dri(t, "VERYLONG", 0xA248, 0x100);
  gst_piece(t, "ABCDEFGHIJKLMN");
  gst_piece(t, "XY");
  dri(t, "SHORT", kTextGlobal, 0x60);
  dri(t, "ER", 0x0048, 0);
  ByteVec d(48, 0);
  d[0] = 0x07;
  d[1] = 0x01;
  dvp(d, "start", 0x1000, 0x20);
  for (const ByteVec* full : {&t, &d}) {
    for (std::size_t n = 0; n <= full->size(); ++n) {
      // The copy ends at byte n and header_for gives it the matching size, so no later bytes of
      // the full table stand behind it.
      const ByteVec cut(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(n));
      const ProgramSymbolTable st = read_program_symbols(cut, header_for(cut), kSymbolsBase);
      EXPECT_TRUE(st.symbols.empty() || !st.symtab_discard) << n;
    }
  }
}

struct ProgramParts {
  SymtabHeaderFields header;
  ByteVec table;
};

// Gives nothing when a header field or the symbol area cannot be read, so callers assert the
// result first. Text and data follow the 28-byte header, then the symbols. Bss has no bytes in the
// file, so its size is read but not added to the offset.
std::optional<ProgramParts> symbol_area(const ByteVec& prg) {
  const auto text = vq::read_be32(prg, 2), data = vq::read_be32(prg, 6), bss = vq::read_be32(prg, 10),
             sym = vq::read_be32(prg, 14), reserved = vq::read_be32(prg, 18);
  if (!text || !data || !bss || !sym || !reserved) return std::nullopt;
  const auto area = vq::sub_bytes(prg, 28 + std::size_t{*text} + *data, *sym);
  if (!area) return std::nullopt;
  return ProgramParts{{*text, *data, *bss, *sym, *reserved}, ByteVec(area->begin(), area->end())};
}

TEST(SymbolCorpus, GstLongNamesOfIntTestMatchTheirListing) {
  VQ_LOAD_CORPUS(prg, "hatari-tests/cpu/int_test.tos");
  VQ_LOAD_CORPUS(listing, "hatari-tests/cpu/int_test.sym");
  const auto parts = symbol_area(prg);
  ASSERT_TRUE(parts);
  const ProgramSymbolTable st = read_program_symbols(parts->table, parts->header, kSymbolsBase);
  ASSERT_FALSE(st.symtab_discard) << *st.symtab_discard;

  std::istringstream lines(std::string(listing.begin(), listing.end()));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    unsigned value = 0;
    char kind = 0;
    char name[64] = {};
    // %63s leaves room for the closing zero in name[64]. A line that does not yield three fields
    // is passed over.
    if (std::sscanf(line.c_str(), "%8x %c %63s", &value, &kind, name) != 3) continue;
    const auto it = std::find_if(st.symbols.begin(), st.symbols.end(),
                                 [&](const ProgramSymbol& s) { return s.name == name; });
    ASSERT_NE(it, st.symbols.end()) << name;
    // The listing's values count from the text start, so the base is added before comparing.
    EXPECT_EQ(it->value, kSymbolsBase + value) << name;
    EXPECT_EQ(it->segment, kind == 'T' ? SymbolSegment::Text : SymbolSegment::Data) << name;
    EXPECT_TRUE(it->global) << name;
    ++checked;
  }
  // The count keeps the test from passing when skipped lines leave nothing compared.
  EXPECT_EQ(checked, 32);
  // Besides the listed globals the table holds two local data labels.
  EXPECT_EQ(st.symbols.size(), 34u);
}

TEST(SymbolCorpus, DriTableOfBlitemu) {
  VQ_LOAD_CORPUS(prg, "hatari-tests/blitter/blitemu.ttp");
  const auto parts = symbol_area(prg);
  ASSERT_TRUE(parts);
  const ProgramSymbolTable st = read_program_symbols(parts->table, parts->header, kSymbolsBase);
  ASSERT_FALSE(st.symtab_discard) << *st.symtab_discard;
  // 37 records, one of which continues the GST long name _prt_lmode.
  ASSERT_EQ(st.symbols.size(), 36u);
  EXPECT_EQ(st.symbols[0], (ProgramSymbol{"do_copy", kSymbolsBase + 0x40, 0xA200, true, SymbolSegment::Text}));
  EXPECT_EQ(st.symbols[6], (ProgramSymbol{"__prtfld", kSymbolsBase + 0x34C, 0x8200, false, SymbolSegment::Text}));
  // The type word is kept as stored, $48 mark included, although the name has already been joined
  // from two records.
  EXPECT_EQ(st.symbols[32], (ProgramSymbol{"_prt_lmode", kSymbolsBase + 0xC7E, 0xA448, true, SymbolSegment::Data}));
  EXPECT_EQ(st.symbols[33], (ProgramSymbol{"__77", kSymbolsBase + 0xC80, 0x8100, false, SymbolSegment::Bss}));
  EXPECT_EQ(st.symbols[35], (ProgramSymbol{"dstbuf", kSymbolsBase + 0xD00, 0xA100, true, SymbolSegment::Bss}));
  for (const ProgramSymbol& s : st.symbols) {
    // A segment's end, counted from the text start, is the sum of the sizes up to it. The
    // comparison below allows equality, so a symbol may mark the end itself.
    const std::uint32_t end = s.segment == SymbolSegment::Text ? parts->header.text_size
                              : s.segment == SymbolSegment::Data
                                  ? parts->header.text_size + parts->header.data_size
                                  : parts->header.text_size + parts->header.data_size + parts->header.bss_size;
    EXPECT_LE(s.value, kSymbolsBase + end) << s.name;
  }
}

}  // namespace
}  // namespace zuviz
