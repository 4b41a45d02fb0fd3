/*
 * Checks the a.out object reader against files built in memory. A test describes a file by its
 * parts, turns it into big-endian bytes, damages some of them if needed, and compares the model
 * and the complete list of diagnostics with what is expected. Addresses in such a file run on from
 * text through data to bss, while the model counts from the start of each section, so most
 * expected numbers are a stored address minus a section base. The model puts three section symbols
 * first, so record n of the file is symbol 3 + n.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vq/base/bytes.hpp"
#include "vq/link/dri_reader.hpp"

namespace vq::link {
namespace {

std::string_view text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// One symbol record; strx is the offset of the name within the string bytes.
struct AoutSymbol {
  std::uint32_t strx = 0;
  std::uint8_t type = 0;
  std::uint32_t value = 0;
};

struct AoutReloc {
  std::uint32_t address = 0;
  std::uint32_t symbolnum = 0;
  std::uint8_t flags = 0;  // pcrel 0x80, length << 5, extern 0x10, segment bits 1-3
};

// The first three are named after the field width in bytes, not the code, so kLen4 is code 2.
// kLen3 is code 3, which the reader refuses.
constexpr std::uint8_t kLen1 = 0 << 5, kLen2 = 1 << 5, kLen4 = 2 << 5, kLen3 = 3 << 5;
constexpr std::uint8_t kPcrel = 0x80, kExtern = 0x10;

// The string bytes are written as given, without a length word in front, so a test that has names
// supplies the four leading bytes itself.
struct AoutLayout {
  std::vector<std::uint8_t> text{}, data{};
  std::uint32_t bss = 0;
  std::vector<AoutReloc> text_relocs{}, data_relocs{};
  std::vector<AoutSymbol> symbols{};
  std::string strings{};
  std::uint16_t machine = 0x0002;
};

// Header fields take 2 + 2 + 7 * 4 = 32 bytes, so text starts at 32. Data, text relocations, data
// relocations, symbols and strings follow without padding, and the size fields are derived from
// the lists. A test that wants a wrong size has to patch the bytes afterwards.
std::vector<std::uint8_t> aout(const AoutLayout& s) {
  std::vector<std::uint8_t> out;
  put_be16(out, s.machine);
  put_be16(out, 0x0107);
  put_be32(out, static_cast<std::uint32_t>(s.text.size()));
  put_be32(out, static_cast<std::uint32_t>(s.data.size()));
  put_be32(out, s.bss);
  put_be32(out, static_cast<std::uint32_t>(s.symbols.size() * 12));
  put_be32(out, 0);
  put_be32(out, static_cast<std::uint32_t>(s.text_relocs.size() * 8));
  put_be32(out, static_cast<std::uint32_t>(s.data_relocs.size() * 8));
  out.insert(out.end(), s.text.begin(), s.text.end());
  out.insert(out.end(), s.data.begin(), s.data.end());
  for (const auto* list : {&s.text_relocs, &s.data_relocs}) {
    for (const auto& r : *list) {
      put_be32(out, r.address);
      // Symbol number in the upper 24 bits, flag byte in the lowest.
      put_be32(out, (r.symbolnum << 8) | r.flags);
    }
  }
  for (const auto& sym : s.symbols) {
    put_be32(out, sym.strx);
    out.push_back(sym.type);
    out.push_back(0);
    put_be16(out, 0);
    put_be32(out, sym.value);
  }
  out.insert(out.end(), s.strings.begin(), s.strings.end());
  return out;
}

// Overwrites a header field in place; the tests use 4 for text size, 8 for data size, 16 for
// symbol size, and 24 and 28 for the two relocation sizes. at() throws if the file is too short
// for the patch.
void set_be32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Some tests pass a temporary file and look at section data afterwards, so they rely on the model
// keeping its bytes alive. The name "a.o" is the one expected in the diagnostics.
std::optional<ObjectFile> read_aout(const std::vector<std::uint8_t>& file, std::vector<LinkDiagnostic>& diags) {
  return read_aout_object(std::span<const std::uint8_t>(file), "a.o", diags);
}

TEST(AoutReader, Header) {
  // 32 header bytes plus 2 of text and 2 of data make the 36 that the messages report. A text size
  // of 9 then needs 32 + 9 + 2 = 43, and a symbol size of 12 needs 36 + 12 = 48. The wrapping text
  // and data sizes add up to 4294967298 without being cut, which with the header gives 4294967330.
  const std::vector<std::uint8_t> good = aout({.text = {0x4E, 0x75}, .data = {0, 0}});
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"machine bytes 00 02", [](auto&) {}, ""},
      {"machine bytes 00 00", [](auto& b) { b[1] = 0; }, ""},
      {"machine bytes FF FF", [](auto& b) { b[0] = 0xFF, b[1] = 0xFF; }, ""},
      {"31 bytes", [](auto& b) { b.resize(31); }, "VBCC DRI file too short"},
      {"ZMAGIC", [](auto& b) { b[2] = 0x01, b[3] = 0x0B; }, "not an a.out OMAGIC object (magic_lo 0x010b)"},
      {"DRI magic", [](auto& b) { b[2] = 0x60, b[3] = 0x1A; }, "not an a.out OMAGIC object (magic_lo 0x601a)"},
      {"text past the end", [](auto& b) { set_be32(b, 4, 9); },
       "VBCC DRI sections exceed file size (need 43, have 36)"},
      {"symbols past the end", [](auto& b) { set_be32(b, 16, 12); },
       "VBCC DRI sections exceed file size (need 48, have 36)"},
      // The two relocation sizes add up past 32 bits: held at 0xFFFFFFFF.
      {"relocation sizes overflowing", [](auto& b) { set_be32(b, 24, 0x80000000), set_be32(b, 28, 0x80000008); },
       "VBCC DRI sections exceed file size (need 4294967331, have 36)"},
      {"text and data wrapping 32 bits", [](auto& b) { set_be32(b, 4, 0xFFFFFFFE), set_be32(b, 8, 0x4); },
       "VBCC DRI sections exceed file size (need 4294967330, have 36)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so no change carries over to the next.
    std::vector<std::uint8_t> file = good;
    c.damage(file);
    std::vector<LinkDiagnostic> diags;
    const auto obj = read_aout(file, diags);
    if (c.message.empty()) {
      ASSERT_TRUE(obj);
      EXPECT_TRUE(diags.empty());
      EXPECT_EQ(text_of(obj->sections[0].data), "\x4E\x75");
    } else {
      EXPECT_FALSE(obj);
      // Comparing the whole list also proves that nothing else was reported.
      EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{link_error("a.o", c.message)}));
    }
  }
}

TEST(AoutReader, SectionsAndSectionSymbols) {
  std::vector<LinkDiagnostic> diags;
  // Data starts at 32 + 4 = 36 in the file. Bss has a size but no bytes, hence offset 0 and an
  // empty span.
  const auto obj = read_aout(aout({.text = {1, 2, 3, 4}, .data = {5, 6}, .bss = 10}), diags);
  ASSERT_TRUE(obj);
  ASSERT_EQ(obj->sections.size(), 3u);
  EXPECT_EQ(obj->sections[0].name, ".text");
  EXPECT_EQ(obj->sections[0].offset, 32u);
  EXPECT_EQ(obj->sections[0].flags, 6u);
  EXPECT_EQ(obj->sections[1].name, ".data");
  EXPECT_EQ(obj->sections[1].offset, 36u);
  EXPECT_EQ(text_of(obj->sections[1].data), "\x05\x06");
  EXPECT_EQ(obj->sections[2].name, ".bss");
  EXPECT_EQ(obj->sections[2].size, 10u);
  EXPECT_EQ(obj->sections[2].offset, 0u);
  EXPECT_TRUE(obj->sections[2].data.empty());
  for (const auto& s : obj->sections) EXPECT_EQ(s.align, 2u);
  ASSERT_EQ(obj->symbols.size(), 3u);
  // Relocations without an external symbol refer to these three, so their order has to match the
  // sections.
  for (std::uint16_t i = 0; i < 3; ++i) EXPECT_EQ(obj->symbols[i].section, SectionIndex::idx(i));
}

TEST(AoutReader, Symbols) {
  // a_text 8, a_data 8.
  struct Case {
    AoutSymbol record;
    std::string_view name;
    std::uint32_t value;
    SectionIndex section;
    SymbolBinding bind;
  };
  // Names at 4, 10, 16, 21, 26 and 31; invalid UTF-8 at 38; "_tail" at 41
  // runs to the end of the file without a NUL.
  const std::string strings("\0\0\0\0_main\0_data\0_bss\0_ext\0_abs\0_local\0\xFF\xFE\0_tail", 46);
  // Bases are text 0, data 8 and bss 16, so _data at 12 becomes 4 and _bss at 24 becomes 8.
  // Addresses below their base, 6 for data and 15 for bss, are held at 0. Types 0x02 and 0x03 come
  // out as undefined globals with their value dropped. Names that are invalid UTF-8 or start past
  // the string bytes become empty, but the symbol stays.
  const Case cases[] = {
      {{4, 0x05, 0}, "_main", 0, SectionIndex::idx(0), SymbolBinding::Global},
      {{10, 0x07, 12}, "_data", 4, SectionIndex::idx(1), SymbolBinding::Global},
      {{10, 0x06, 6}, "_data", 0, SectionIndex::idx(1), SymbolBinding::Local},
      {{16, 0x09, 24}, "_bss", 8, SectionIndex::idx(2), SymbolBinding::Global},
      {{16, 0x08, 15}, "_bss", 0, SectionIndex::idx(2), SymbolBinding::Local},
      {{21, 0x01, 0x99}, "_ext", 0, SectionIndex::undef(), SymbolBinding::Global},
      {{26, 0x03, 0x1234}, "_abs", 0, SectionIndex::undef(), SymbolBinding::Global},
      {{26, 0x02, 0x1234}, "_abs", 0, SectionIndex::undef(), SymbolBinding::Global},
      {{31, 0x04, 6}, "_local", 6, SectionIndex::idx(0), SymbolBinding::Local},
      {{38, 0x04, 0}, "", 0, SectionIndex::idx(0), SymbolBinding::Local},
      {{39, 0x04, 0}, "", 0, SectionIndex::idx(0), SymbolBinding::Local},
      {{41, 0x04, 0}, "_tail", 0, SectionIndex::idx(0), SymbolBinding::Local},
      {{1000, 0x04, 0}, "", 0, SectionIndex::idx(0), SymbolBinding::Local},
  };
  AoutLayout layout{
      .text = std::vector<std::uint8_t>(8, 0), .data = std::vector<std::uint8_t>(8, 0), .bss = 16, .strings = strings};
  for (const auto& c : cases) layout.symbols.push_back(c.record);
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_aout(aout(layout), diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  // No record may be dropped, not even one with an unusable name, because relocations count
  // records by position.
  ASSERT_EQ(obj->symbols.size(), 3 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const ObjectSymbol& s = obj->symbols[3 + i];
    EXPECT_EQ(s.name, cases[i].name);
    EXPECT_EQ(s.value, cases[i].value);
    EXPECT_EQ(s.section, cases[i].section);
    EXPECT_EQ(s.bind, cases[i].bind);
  }
}

TEST(AoutReader, PartSymbolRecordsAreAWarning) {
  std::vector<std::uint8_t> file = aout({.text = {0, 0}, .symbols = {{0, 0x05, 0}}, .strings = std::string(4, '\0')});
  // The file is 32 + 2 + 12 + 4 = 50 bytes long, so a symbol size of 13 still fits and only the
  // remainder is complained about. One whole record is read, which gives 3 + 1 symbols.
  set_be32(file, 16, 13);
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_aout(file, diags);
  ASSERT_TRUE(obj);
  EXPECT_EQ(
      diags,
      (std::vector<LinkDiagnostic>{{"a.o", "VBCC DRI sym_size 13 not a multiple of 12", DiagnosticSeverity::Warning}}));
  EXPECT_EQ(obj->symbols.size(), 4u);
}

TEST(AoutReader, Relocations) {
  // a_text 16, a_data 16; fields hold what the relocation adds.
  std::vector<std::uint8_t> text(16, 0), data(16, 0);
  auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, unsigned width) {
    // Most significant byte first: value 0x0020 with width 2 writes 00 20.
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
  };
  put(text, 0, 0xFFFFFFFC, 4);  // external, addend -4
  put(text, 4, 0x0020, 2);      // local, segment bits 6: data at a_text + 0x10
  put(text, 6, 0x000E, 2);      // local data, below the base: -2
  put(text, 8, 0x24, 1);        // local by value: bss + 4
  put(text, 9, 0x03, 1);        // local by value: text + 3
  put(text, 10, 0x18, 2);       // segment from the flag byte: data + 8
  put(text, 12, 0x0010, 4);     // external naming a defined symbol: that symbol (text + 2) + 0x10
  put(data, 4, 0x00000012, 4);  // data + 2
  // Data begins at 16 and bss at 32. The field 0x20 is therefore data + 0x10, 0x0E is 14 - 16 = -2
  // from data, and 0x24 is 36 - 32 = 4 into bss. Where neither symbol number nor flag byte names a
  // segment, the address itself picks the section.
  const AoutLayout layout{
      .text = text,
      .data = data,
      .bss = 8,
      .text_relocs =
          {
              {0, 0, kLen4 | kExtern},            // symbol record 0: undefined
              {4, 6, kLen2},                      // symbolnum 6 = N_DATA
              {6, 6, kLen2},                      // below the data base
              {8, 0, kLen1},                      // by value
              {9, 0, kLen1 | kPcrel},             // by value, PC-relative
              {10, 0, kLen2 | 0x06},              // flag byte segment
              {12, 1, kLen4 | kExtern},           // record 1 is defined
              {14, 9, kLen2 | kExtern | kPcrel},  // record 9 does not exist: skipped
          },
      .symbols = {{0, 0x01, 0}, {0, 0x05, 2}},
      .strings = std::string(4, '\0'),
  };
  std::vector<LinkDiagnostic> diags;
  auto file = aout(layout);
  // With a_drsize 0 the address decides the section: a_text + 4 is data + 4.
  {
    AoutLayout with_data = layout;
    // Address 20 lies past the 16 bytes of text, so it means offset 4 in data.
    with_data.text_relocs.push_back({16 + 4, 6, kLen4});
    file = aout(with_data);
  }
  const auto obj = read_aout(file, diags);
  ASSERT_TRUE(obj);
  // A bad symbol number costs only that relocation and a warning; the others are still read.
  EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{
                       {"a.o", "a.out external reloc references out-of-bounds symbol index 9 (total symbols 2)",
                        DiagnosticSeverity::Warning}}));
  // Symbols 0 to 2 are the sections; 3 and 4 are the file's records 0 and 1. The PC-relative entry
  // keeps the plain field value 3 as its addend, without its own address 9 being added or taken
  // off.
  const std::vector<ObjectReloc> want{
      {.offset = 0, .symbol = 3, .addend = -4, .section = 0, .rtype = {RelocKind::k32, 0}},
      {.offset = 4, .symbol = 1, .addend = 0x10, .section = 0, .rtype = {RelocKind::k16, 0}},
      {.offset = 6, .symbol = 1, .addend = -2, .section = 0, .rtype = {RelocKind::k16, 0}},
      {.offset = 8, .symbol = 2, .addend = 4, .section = 0, .rtype = {RelocKind::k8, 0}},
      {.offset = 9, .symbol = 0, .addend = 3, .section = 0, .rtype = {RelocKind::kPc8, 0}},
      {.offset = 10, .symbol = 1, .addend = 8, .section = 0, .rtype = {RelocKind::k16, 0}},
      {.offset = 12, .symbol = 4, .addend = 0x10, .section = 0, .rtype = {RelocKind::k32, 0}},
      {.offset = 4, .symbol = 1, .addend = 2, .section = 1, .rtype = {RelocKind::k32, 0}},
  };
  EXPECT_EQ(obj->relocs, want);
}

TEST(AoutReader, DataRelocationsCountFromTheDataSection) {
  std::vector<std::uint8_t> data(8, 0);
  data[3] = 0x04;  // text + 4
  // With a data relocation list present, its addresses count from the start of data: address 0 is
  // data + 0, not the first byte of text.
  const AoutLayout layout{.text = std::vector<std::uint8_t>(8, 0),
                      .data = data,
                      .text_relocs = {{2, 4, kLen4 | kPcrel}},
                      .data_relocs = {{0, 4, kLen4}}};
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_aout(aout(layout), diags);
  ASSERT_TRUE(obj);
  const std::vector<ObjectReloc> want{
      {.offset = 2, .symbol = 0, .addend = 0, .section = 0, .rtype = {RelocKind::kPc32, 0}},
      {.offset = 0, .symbol = 0, .addend = 4, .section = 1, .rtype = {RelocKind::k32, 0}},
  };
  EXPECT_EQ(obj->relocs, want);
}

TEST(AoutReader, RefusesLengthCode3) {
  // The first relocation is valid, yet the whole object is refused. The number in the message
  // counts from 0, so it names the second.
  const AoutLayout layout{.text = std::vector<std::uint8_t>(8, 0), .text_relocs = {{0, 4, kLen4}, {4, 4, kLen3}}};
  std::vector<LinkDiagnostic> diags;
  EXPECT_FALSE(read_aout(aout(layout), diags));
  EXPECT_EQ(diags, (std::vector<LinkDiagnostic>{
                       link_error("a.o", "a.out relocation 1 has r_length code 3, which no 68k a.out writer emits")}));
}

TEST(AoutReader, FieldsPastTheFileReadAsZero) {
  // Address 0x100 is past the 4 bytes of text and there is no data relocation list, so it becomes
  // section 1, offset 0x100 - 4 = 0xFC. The file has only 44 bytes, so the field cannot be read;
  // text is filled with 0xFF so that an addend of 0 cannot come from there.
  const AoutLayout layout{.text = std::vector<std::uint8_t>(4, 0xFF), .text_relocs = {{0x100, 4, kLen4}}};
  std::vector<LinkDiagnostic> diags;
  const auto obj = read_aout(aout(layout), diags);
  ASSERT_TRUE(obj);
  ASSERT_EQ(obj->relocs.size(), 1u);
  EXPECT_EQ(obj->relocs[0].section, 1);
  EXPECT_EQ(obj->relocs[0].offset, 0xFCu);
  EXPECT_EQ(obj->relocs[0].addend, 0);
}

}  // namespace
}  // namespace vq::link
