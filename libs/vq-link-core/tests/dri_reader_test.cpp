/*
 * Checks the DRI object reader by building small files in memory and comparing the object model
 * and diagnostics that come back. A test fills a layout, the builder serialises it big-endian, and
 * the reader gets the bytes under the name d.o with an empty diagnostics list. A refused file must
 * give no object and exactly one error. In an accepted one the first three symbols stand for text,
 * data and bss, so symbols from the file are counted from index 3. The last test covers the naming
 * of program flags.
 */
#include "vq/link/dri_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vq/base/bytes.hpp"
#include "vq/testing/support.hpp"

namespace vq::link {
namespace {

// The view borrows the bytes and keeps their length, so contents with NULs compare in full, but
// the owner of the bytes has to stay alive.
std::string_view text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The length comes from the view: a plain literal stops at its first NUL, so records with NULs
// inside must be passed as a string with an explicit length.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A 14-byte DRI symbol record; `name` is padded with NULs to 8 bytes.
std::vector<std::uint8_t> dri_symbol(std::string_view name, std::uint16_t type, std::uint32_t value) {
  std::vector<std::uint8_t> out(name.begin(), name.end());
  // Resizing also cuts a longer name to 8 bytes, and a name of exactly 8 gets no NUL at all. With
  // the 2-byte type and the 4-byte value the record comes to 14 bytes.
  out.resize(8, 0);
  put_be16(out, type);
  put_be32(out, value);
  return out;
}

// Describes one file by its parts. The builder derives the sizes from the vectors, so only bss,
// which has no bytes in the file, is given as a number. Nothing ties the number of relocation
// words to the length of text and data, which lets a layout leave the table out.
struct DriLayout {
  std::vector<std::uint8_t> text{}, data{};
  std::uint32_t bss = 0;
  std::vector<std::uint8_t> symbols{};
  std::vector<std::uint16_t> relocs{};  // one word per word of text and data
  std::uint16_t absflag = 0;
};

// The header is 2 + 6 * 4 + 2 = 28 bytes, so text begins at offset 28, followed without padding by
// data, symbols and relocation words. The symbol size counts bytes, not records. No header field
// is written for the length of the relocation table; it follows from text and data.
std::vector<std::uint8_t> dri(const DriLayout& s) {
  std::vector<std::uint8_t> out;
  put_be16(out, 0x601A);
  put_be32(out, static_cast<std::uint32_t>(s.text.size()));
  put_be32(out, static_cast<std::uint32_t>(s.data.size()));
  put_be32(out, s.bss);
  put_be32(out, static_cast<std::uint32_t>(s.symbols.size()));
  put_be32(out, 0);
  put_be32(out, 0);
  put_be16(out, s.absflag);
  out.insert(out.end(), s.text.begin(), s.text.end());
  out.insert(out.end(), s.data.begin(), s.data.end());
  out.insert(out.end(), s.symbols.begin(), s.symbols.end());
  for (const std::uint16_t w : s.relocs) put_be16(out, w);
  return out;
}

std::optional<ObjectFile> read_dri(const std::vector<std::uint8_t>& file, std::vector<LinkDiagnostic>& diags) {
  return read_dri_object(std::span<const std::uint8_t>(file), "d.o", diags);
}

// Overwrites a field in place, highest byte first; at() throws when the offset lies outside the
// file. In the header the text size is at offset 2, the data size at 6 and the symbol size at 14.
void set_be32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(DriReader, RefusesUnusableHeaders) {
  // 28 header bytes, 2 of text, 2 of data and two relocation words make 36, the length the
  // messages quote. A text size of 100 gives 28 + 100 + 2 = 130. A file cut to 35 still holds its
  // sections, which end at 32, so it gets as far as the check of the relocation table.
  const DriLayout layout{.text = {0x4E, 0x75}, .data = {0, 0}, .relocs = {0, 0}};
  const std::vector<std::uint8_t> good = dri(layout);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"27 bytes", [](auto& b) { b.resize(27); }, "DRI file too short"},
      {"a.out magic", [](auto& b) { b[0] = 0x01, b[1] = 0x07; }, "not a DRI object (magic 0x0107)"},
      {"magic 1", [](auto& b) { b[0] = 0, b[1] = 1; }, "not a DRI object (magic 0x0001)"},
      {"text past the end", [](auto& b) { set_be32(b, 2, 100); }, "DRI sections exceed file size (need 130, have 36)"},
      {"symbols past the end", [](auto& b) { set_be32(b, 14, 14); },
       "DRI sections exceed file size (need 46, have 36)"},
      // 0xFFFFFFF0 + 0x14 wraps to 4 in 32 bits.
      {"sizes wrapping 32 bits", [](auto& b) { set_be32(b, 2, 0xFFFFFFF0), set_be32(b, 6, 0x14); },
       "DRI sections exceed file size (need 4294967328, have 36)"},
      {"reloc table cut short", [](auto& b) { b.resize(35); }, "DRI reloc table out of bounds (need 36, have 35)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage goes to a fresh copy, so the cases don't add up. Comparing the whole list below also
    // proves that nothing else is reported after the first error.
    std::vector<std::uint8_t> file = good;
    c.damage(file);
    std::vector<LinkDiagnostic> diags;
    EXPECT_FALSE(read_dri(file, diags));
    EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{link_error("d.o", c.message)}));
  }
}

TEST(DriReader, TheRelocTableIsNeededOnlyWhenItIsUsed) {
  struct Case {
    const char* what;
    DriLayout layout;
    std::size_t relocs;
  };
  const Case cases[] = {
      // Table words are there and would give a relocation, but the
      // absolute flag says the object has none.
      {"absolute with a table", {.text = {0, 0, 0, 0}, .relocs = {5, 1}, .absflag = 1}, 0},
      {"absolute without a table", {.text = {0, 0, 0, 0}, .absflag = 1}, 0},
      {"no text and no data", {.bss = 8}, 0},
      {"relocatable", {.text = {0, 0, 0, 0}, .relocs = {5, 1}}, 1},
  };
  // All four layouts must be accepted without a diagnostic; the count tells whether the table was
  // used. {5, 1} is a single relocation, as a long one takes two words for its four bytes. With
  // only bss the table would be zero words long, so its absence is no error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LinkDiagnostic> diags;
    const auto obj = read_dri(dri(c.layout), diags);
    ASSERT_TRUE(obj);
    EXPECT_TRUE(diags.empty());
    EXPECT_EQ(obj->relocs.size(), c.relocs);
  }
}

TEST(DriReader, ThreeSectionsAndTheirSymbolsAlways) {
  std::vector<LinkDiagnostic> diags;
  // No symbol table is given, so the three symbols checked below are made by the reader itself.
  const auto obj = read_dri(dri({.text = {0x4E, 0x71, 0x4E, 0x75}, .data = {1, 2}, .bss = 64, .absflag = 1}), diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(obj->name, "d.o");
  EXPECT_EQ(obj->e_type, 1);
  EXPECT_EQ(obj->entry, 0u);
  struct Want {
    std::string_view name, data;
    std::uint32_t size, flags, offset;
    SectionKind kind;
  };
  // Data follows the 4 bytes of text, at 28 + 4 = 32. Bss has no place in the file, so its offset
  // is 0 and its data empty while its size is still 64.
  const Want want[] = {
      {".text", "\x4E\x71\x4E\x75", 4, 6, 28, SectionKind::Text},
      {".data", "\x01\x02", 2, 2, 32, SectionKind::Data},
      {".bss", "", 64, 2, 0, SectionKind::Bss},
  };
  ASSERT_EQ(obj->sections.size(), 3u);
  ASSERT_EQ(obj->symbols.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const ObjectSection& s = obj->sections[i];
    EXPECT_EQ(s.name, want[i].name);
    EXPECT_EQ(text_of(s.data), want[i].data);
    EXPECT_EQ(s.size, want[i].size);
    EXPECT_EQ(s.flags, want[i].flags);
    EXPECT_EQ(s.offset, want[i].offset);
    EXPECT_EQ(s.kind, want[i].kind);
    EXPECT_EQ(s.align, 2u);
    EXPECT_EQ(s.entsize, 0u);
    EXPECT_EQ(s.addr, 0u);
    const ObjectSymbol& sym = obj->symbols[i];
    EXPECT_EQ(sym.name, "");
    EXPECT_EQ(sym.value, 0u);
    // Symbol i names section i, which lets a relocation refer to a section by using 0, 1 or 2 as
    // its symbol index.
    EXPECT_EQ(sym.section, SectionIndex::idx(static_cast<std::uint16_t>(i)));
    EXPECT_EQ(sym.bind, SymbolBinding::Local);
  }
}

TEST(DriReader, Symbols) {
  struct Case {
    std::vector<std::uint8_t> record;
    std::string_view name;
    std::uint32_t value;
    SectionIndex section;
    SymbolBinding bind;
  };
  // In the defined symbols bit 0x2000 of the type separates global from local; undefined ones come
  // out global without it and lose their value, as 0x1234 shows. Type 0x8500 has both the data and
  // the bss bit, and bss wins. Trailing blanks are cut from a name and leading ones kept; bytes
  // that are not valid UTF-8 leave it empty.
  const Case cases[] = {
      {dri_symbol("_main   ", 0xA200, 0x10), "_main", 0x10, SectionIndex::idx(0), SymbolBinding::Global},
      {dri_symbol("local", 0x8200, 2), "local", 2, SectionIndex::idx(0), SymbolBinding::Local},
      // Data and bss values count from the start of the text (T = 2, D = 4)
      // and become offsets in their section; a value below its section's
      // start is one already.
      {dri_symbol("_table", 0xA400, 5), "_table", 3, SectionIndex::idx(1), SymbolBinding::Global},
      {dri_symbol("_first", 0x8400, 2), "_first", 0, SectionIndex::idx(1), SymbolBinding::Local},
      {dri_symbol("_dofs", 0x8400, 1), "_dofs", 1, SectionIndex::idx(1), SymbolBinding::Local},
      {dri_symbol("_buf", 0xA100, 8), "_buf", 2, SectionIndex::idx(2), SymbolBinding::Global},
      {dri_symbol("bssdata", 0x8500, 5), "bssdata", 5, SectionIndex::idx(2), SymbolBinding::Local},
      {dri_symbol("_printf", 0x8800, 0x1234), "_printf", 0, SectionIndex::undef(), SymbolBinding::Global},
      {dri_symbol("_puts", 0x0800, 0), "_puts", 0, SectionIndex::undef(), SymbolBinding::Global},
      {dri_symbol("EQU", 0xC000, 0x4000), "EQU", 0x4000, SectionIndex::abs(), SymbolBinding::Local},
      {dri_symbol("_abs", 0xA000, 0xFF8240), "_abs", 0xFF8240, SectionIndex::abs_storage(), SymbolBinding::Global},
      {dri_symbol("  x  ", 0x8200, 0), "  x", 0, SectionIndex::idx(0), SymbolBinding::Local},
      {dri_symbol("\xC3\x28", 0x8200, 0), "", 0, SectionIndex::idx(0), SymbolBinding::Local},
      {dri_symbol("12345678", 0x8200, 0), "12345678", 0, SectionIndex::idx(0), SymbolBinding::Local},
  };
  // These sizes put the start of bss at 2 + 4 = 6. So _table at 5 becomes 5 - 2 = 3 and _buf at 8
  // becomes 8 - 6 = 2, while bssdata at 5 lies below 6 and stays 5. Changing a size here shifts
  // the expected values.
  DriLayout layout{.text = {0, 0}, .data = {0, 0, 0, 0}, .absflag = 1};
  for (const auto& c : cases) layout.symbols.insert(layout.symbols.end(), c.record.begin(), c.record.end());
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_dri(dri(layout), diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  ASSERT_EQ(obj->symbols.size(), 3 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ObjectSymbol& s = obj->symbols[3 + i];
    EXPECT_EQ(s.name, cases[i].name);
    EXPECT_EQ(s.value, cases[i].value);
    EXPECT_EQ(s.size, 0u);
    EXPECT_EQ(s.section, cases[i].section);
    EXPECT_EQ(s.bind, cases[i].bind);
  }
}

TEST(DriReader, LongNamesConsumeTheirContinuationRecords) {
  // The high type byte, at offset 8, is 0x01. Below 0x80 a record can continue the name before it,
  // and without a zero byte the name runs on into the next record.
  const std::vector<std::uint8_t> full = bytes_of("abcdefgh\x01\x01\x01\x01\x01\x01");  // no zero byte
  const std::vector<std::uint8_t> last = bytes_of(std::string("ijk\0\0\0\0\0\x01\x01\x01\x01\x01\x01", 14));
  const std::vector<std::uint8_t> high = bytes_of("abcdefgh\x82\x01\x01\x01\x01\x01");  // a symbol of its own
  // Type 0xA248 carries both 0x0008 and 0x0040. The last two cases show that either bit alone is
  // enough to make the reader consume the record that follows.
  const auto lead = dri_symbol("longname", 0xA248, 0);
  const auto next = dri_symbol("next", 0xA200, 4);
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {"two full and one ended", {lead, full, full, last, next}, {"longname", "next"}},
      {"ended at once", {lead, last, next}, {"longname", "next"}},
      {"stopped by a high type byte", {lead, high, next}, {"longname", "abcdefgh", "next"}},
      {"run to the end of the table", {lead, full, full}, {"longname"}},
      {"0x0008 alone", {dri_symbol("a", 0x8208, 0), last, next}, {"a", "next"}},
      {"0x0040 alone", {dri_symbol("a", 0x8240, 0), last, next}, {"a", "next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriLayout layout{.text = {0, 0}, .absflag = 1};
    for (const auto& r : c.records) layout.symbols.insert(layout.symbols.end(), r.begin(), r.end());
    std::vector<LinkDiagnostic> diags;
    const auto obj = read_dri(dri(layout), diags);
    ASSERT_TRUE(obj);
    std::vector<std::string_view> names;
    // Skips the three section symbols. The continuation text is not joined to the name: longname
    // keeps its 8 characters, and the records it consumed add no symbols.
    for (std::size_t i = 3; i < obj->symbols.size(); ++i) names.push_back(obj->symbols[i].name);
    EXPECT_EQ(names, c.names);
  }
}

TEST(DriReader, ASymbolTableOfPartRecordsIsTruncatedWithAWarning) {
  DriLayout layout{.text = {0, 0}, .symbols = dri_symbol("one", 0xA200, 0), .absflag = 1};
  // Six filler bytes bring the 14-byte table to 20, and the builder writes that size into the
  // header. One whole record fits; the other 6 bytes are dropped without refusing the file.
  layout.symbols.resize(20, 0x41);
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_dri(dri(layout), diags);
  ASSERT_TRUE(obj);
  EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{
                       {"d.o", "DRI sym_size 20 not a multiple of 14; truncated", DiagnosticSeverity::Warning}}));
  ASSERT_EQ(obj->symbols.size(), 4u);
  EXPECT_EQ(obj->symbols[3].name, "one");
}

TEST(DriReader, Relocations) {
  // Text: 8 bytes, data: 12 bytes; T = 8, T + D = 20.
  std::vector<std::uint8_t> text{0x61, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x06};
  std::vector<std::uint8_t> data{0, 0, 0, 0x10, 0, 0, 0, 0x02, 0, 0, 0, 0x18};
  std::vector<std::uint8_t> symbols;
  for (const auto& r : {dri_symbol("_f", 0xA200, 0), dri_symbol("_ext1", 0x8800, 0), dri_symbol("_ext2", 0x8800, 0),
                        dri_symbol("_d8", 0xA400, 0x10)}) {
    symbols.insert(symbols.end(), r.begin(), r.end());
  }
  // Word j covers byte 2j of the text followed by the data.
  const std::vector<std::uint16_t> words{
      0, (0 << 3) | 6,  // text+2: PC-relative to record 0; the field ($FFFE) is the addend
      5, 0x000C,        // text+4: long to external (12 - 4) >> 3 = 1, plus the 6 it holds
      5, 1,             // data+0: long holding $10, which is data + 8
      5, 2,             // data+4: long holding 2, which is text + 2
      5, 1,             // data+8: long holding $18, which is bss + 4
  };
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_dri(dri({.text = text, .data = data, .bss = 16, .symbols = symbols, .relocs = words}), diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  // File record r is symbol 3 + r. The PC-relative word counts every record, so record 0 is symbol
  // 3. A long one counts externals only: number 1 is _ext2, which sits in record 2 and so is
  // symbol 5. Second word 1 occurs with both $10 and $18, yet one means data and the other bss, so
  // the value held in the field decides between them.
  const std::vector<ObjectReloc> want{
      {.offset = 2, .symbol = 3, .addend = -2, .section = 0, .rtype = {RelocKind::kPc16, 0}},
      {.offset = 4, .symbol = 5, .addend = 6, .section = 0, .rtype = {RelocKind::k32, 0}},
      {.offset = 0, .symbol = 1, .addend = 8, .section = 1, .rtype = {RelocKind::k32, 0}},
      {.offset = 4, .symbol = 0, .addend = 2, .section = 1, .rtype = {RelocKind::k32, 0}},
      {.offset = 8, .symbol = 2, .addend = 4, .section = 1, .rtype = {RelocKind::k32, 0}},
  };
  EXPECT_EQ(obj->relocs, want);
  // A long relocation holding $10 and a data symbol holding the same $10
  // both mean data + 8.
  ASSERT_EQ(obj->symbols.size(), 7u);
  EXPECT_EQ(obj->symbols[6].section, SectionIndex::idx(1));
  EXPECT_EQ(obj->symbols[6].value, 8u);
}

TEST(DriReader, LongRelocationsAgainstExternals) {
  struct Case {
    const char* what;
    std::size_t externals;
    std::vector<std::uint16_t> words;  // over 8 bytes of text
    std::uint32_t symbol;
    std::int32_t addend;  // the field at the start of the text holds 12
  };
  // The external's number is (second word - 4) >> 3, so 4 gives 0 and 12 gives 1. A word below 4,
  // or an index past the list such as 5 with two externals, falls back to the first external and
  // keeps the addend. Without externals, symbol 0 and addend 0 are expected although the field
  // holds 12.
  const Case cases[] = {
      {"second word 4, no externals", 0, {5, 4, 0, 0}, 0, 0},
      {"second word 4", 2, {5, 4, 0, 0}, 3, 12},
      {"second word 12", 2, {5, 12, 0, 0}, 4, 12},
      {"second word 3", 2, {5, 3, 0, 0}, 3, 12},
      {"index past the list", 2, {5, 4 + (5 << 3), 0, 0}, 3, 12},
      {"last word of the table: its field ends past the text", 2, {0, 0, 0, 5}, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Four words cover the 8 bytes of text. A 5 in the last one stands for offset 6, where a
    // 4-byte field would end at 10, so there is no field to take an addend from and no second word
    // either.
    DriLayout layout{.text = {0, 0, 0, 12, 0, 0, 0, 0}, .relocs = c.words};
    for (std::size_t i = 0; i < c.externals; ++i) {
      const auto r = dri_symbol(fmt::format("_e{}", i), 0x8800, 0);
      layout.symbols.insert(layout.symbols.end(), r.begin(), r.end());
    }
    std::vector<LinkDiagnostic> diags;
    const auto obj = read_dri(dri(layout), diags);
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->relocs.size(), 1u);
    EXPECT_EQ(obj->relocs[0].symbol, c.symbol);
    EXPECT_EQ(obj->relocs[0].addend, c.addend);
    EXPECT_EQ(obj->relocs[0].rtype, (RelocKind{RelocKind::k32, 0}));
  }
}

TEST(DriReader, RefusesBadPcRelativeWords) {
  const auto lead = dri_symbol("longname", 0xA248, 0);
  const std::vector<std::uint8_t> last = bytes_of(std::string("ijk\0\0\0\0\0\x01\x01\x01\x01\x01\x01", 14));
  struct Case {
    const char* what;
    DriLayout layout;
    std::string message;
  };
  // (1 << 3) | 6 is 14: the low three bits mark a PC-relative word and the rest is the record
  // number, here 1. The first layout has no records; in the second, record 1 continues the name of
  // record 0 and made no symbol. In the third, word 1 covers byte 2, and its 2-byte field would
  // need byte 3, which is already data.
  const Case cases[] = {
      {"record past the table",
       {.text = {0, 0}, .relocs = {(1 << 3) | 6}},
       "DRI PC-relative relocation references invalid symbol record"},
      {"continuation record",
       {.text = {0, 0}, .symbols = vq::testing::concat({lead, last}), .relocs = {(1 << 3) | 6}},
       "DRI PC-relative relocation references invalid symbol record"},
      {"field across the end of the text",
       {.text = {0, 0, 0}, .data = {0}, .symbols = lead, .relocs = {0, 6}},
       "DRI PC-relative field crosses section boundary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LinkDiagnostic> diags;
    // One bad word refuses the whole object, not just that relocation.
    EXPECT_FALSE(read_dri(dri(c.layout), diags));
    EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{link_error("d.o", c.message)}));
  }
}

TEST(DriReader, ModelOutlivesTheInput) {
  std::optional<ObjectFile> obj;
  std::vector<LinkDiagnostic> diags;
  {
    std::vector<std::uint8_t> file =
        dri({.text = {0x4E, 0x75}, .symbols = dri_symbol("_main", 0xA200, 0), .absflag = 1});
    obj = read_dri(file, diags);
    // Zeroing the buffer before it is freed makes a model that still pointed into it show wrong
    // bytes below, rather than old contents that happen to survive.
    std::fill(file.begin(), file.end(), 0);
  }
  ASSERT_TRUE(obj);
  EXPECT_EQ(text_of(obj->sections[0].data), "\x4E\x75");
  EXPECT_EQ(obj->symbols[3].name, "_main");
}

TEST(PrgFlagNames, FixedOrder) {
  struct Case {
    PrgFlags flags;
    std::vector<std::string> names;
  };
  // The protection name stands between shlib and sharedtext, whatever else is set. Protection 0
  // adds no name, 1 to 3 have names of their own, and 4 comes out as mp-other.
  const Case cases[] = {
      {{}, {}},
      {{.fastload = true,
        .ttramload = true,
        .ttrammem = true,
        .shlib = true,
        .protection = 3,
        .sharedtext = true,
        .tpa = true},
       {"fastload", "ttramload", "ttrammem", "shlib", "readable", "sharedtext", "tpa"}},
      {{.protection = 1}, {"global"}},
      {{.protection = 2, .tpa = true}, {"super", "tpa"}},
      {{.ttrammem = true, .protection = 4}, {"ttrammem", "mp-other"}},
  };
  for (const auto& c : cases) EXPECT_EQ(prg_flag_names(c.flags), c.names);
}

}  // namespace
}  // namespace vq::link
