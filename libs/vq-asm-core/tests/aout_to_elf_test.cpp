// a.out objects converted to ELF: what the writer writes converts to an ELF
// object that the link core's ELF reader reads back as its a.out reader
// reads the input, binutils reads it cleanly, and hand-made inputs show the
// header and record checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "object_oracles.hpp"
#include "vq/assembler/aout.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/objfmt/aout.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;
using Bytes = std::vector<std::uint8_t>;

// An a.out file made by hand: text, data, the relocation records of each,
// symbol records and the string table (its length first).
struct AoutInput {
  Bytes text, data;
  std::vector<objfmt::AoutReloc> text_relocs, data_relocs;
  std::vector<objfmt::AoutSymbol> symbols;
  Bytes strings{0, 0, 0, 4};
  std::uint32_t bss = 0;
  std::uint32_t symbol_size_extra = 0;

  std::uint32_t name(std::string_view n) {
    const auto at = static_cast<std::uint32_t>(strings.size());
    strings.insert(strings.end(), n.begin(), n.end());
    strings.push_back(0);
    return at;
  }
  Bytes bytes() const {
    Bytes out;
    const auto h = objfmt::encode_aout_header(
        {.machine = 1, .text_size = static_cast<std::uint32_t>(text.size()),
         .data_size = static_cast<std::uint32_t>(data.size()), .bss_size = bss,
         .symbol_size = static_cast<std::uint32_t>(12 * symbols.size()) + symbol_size_extra,
         .text_reloc_size = static_cast<std::uint32_t>(8 * text_relocs.size()),
         .data_reloc_size = static_cast<std::uint32_t>(8 * data_relocs.size())});
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), data.begin(), data.end());
    for (const auto* list : {&text_relocs, &data_relocs}) {
      for (const objfmt::AoutReloc& r : *list) {
        const auto b = *objfmt::encode_aout_reloc(r);
        out.insert(out.end(), b.begin(), b.end());
      }
    }
    for (const objfmt::AoutSymbol& s : symbols) {
      const auto b = objfmt::encode_aout_symbol(s);
      out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), symbol_size_extra, 0);
    Bytes table = strings;
    const auto n = static_cast<std::uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    out.insert(out.end(), table.begin(), table.end());
    return out;
  }
};

TEST(AoutToElf, WrittenObjectsConvert) {
  Fresh empty;
  const Bytes nothing = write_aout_object(empty.a, empty.a.symbols, 0);
  ASSERT_EQ(nothing.size(), 36u);
  const auto empty_elf = aout_object_to_elf(nothing);
  ASSERT_TRUE(empty_elf.has_value()) << empty_elf.error().message();
  EXPECT_EQ(elf_view(*empty_elf), ObjectView{});

  Fresh f;
  const std::vector<ViewSymbol> symbols = fill_linkable_sample(f.a);
  const Bytes aout = write_aout_object(f.a, f.a.symbols, 0);
  const auto elf = aout_object_to_elf(aout);
  ASSERT_TRUE(elf.has_value()) << elf.error().message();
  EXPECT_EQ(elf_view(*elf), aout_view(aout));
  EXPECT_EQ(elf_view(*elf), expected_view(f.a, symbols));


  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  for (const Bytes* converted : {&*empty_elf, &*elf}) testing::binutils_listings(*converted);
  const testing::ElfListings listings = testing::binutils_listings(*elf);
  for (const char* line : {"R_68K_PC16             00000000   helper - 2", "R_68K_32               00000000   .bss + 8",
                           "R_68K_8                00000000   .data + 1", "LOCAL  DEFAULT    1 next",
                           "GLOBAL DEFAULT    3 buf", "GLOBAL DEFAULT    2 ptrs", "Size   ES Flg"}) {
    EXPECT_NE(listings.readelf.find(line), std::string::npos) << line << "\n" << listings.readelf;
  }
  EXPECT_NE(listings.readelf.find(".bss              NOBITS          00000000 000000 000010"), std::string::npos)
      << listings.readelf;
  EXPECT_NE(listings.objdump.find("\t\t\tc: R_68K_32\tprintf+0x6\n"), std::string::npos) << listings.objdump;
}

TEST(AoutToElf, HeaderChecks) {
  const auto header = [](std::uint32_t text, std::uint32_t data, std::uint32_t bss) {
    const auto h = objfmt::encode_aout_header({.machine = 1, .text_size = text, .data_size = data, .bss_size = bss});
    return Bytes(h.begin(), h.end());
  };
  const auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  struct Row {
    const char* what;
    Bytes input;
    AoutObjectError error;
  };
  const Row rows[] = {
      {"three bytes", {0, 1, 1}, AoutObjectError::bad_magic()},
      {"another machine", Bytes{0, 2, 1, 7, 0, 0, 0, 0}, AoutObjectError::bad_magic()},
      {"no text size", Bytes{0, 1, 1, 7, 0, 0, 0}, AoutObjectError::truncated()},
      {"text over the limit", header(0x10000001, 0, 0), AoutObjectError::size_over_limit("text size", 268435457)},
      {"data over the limit", header(0, 0xFFFFFFFF, 0), AoutObjectError::size_over_limit("data size", 0xFFFFFFFF)},
      {"bss over the limit", cut(header(0, 0, 0x20000000), 16), AoutObjectError::size_over_limit("bss size", 0x20000000)},
      {"no bss size", cut(header(0, 0, 0), 15), AoutObjectError::truncated()},
      {"31 bytes", cut(header(0, 0, 0), 31), AoutObjectError::truncated()},
      // At the limit the size is taken, and the text is then missing.
      {"text at the limit", header(0x10000000, 0, 0), AoutObjectError::truncated()},
      {"text past the file", cut(header(4, 0, 0), 34), AoutObjectError::truncated()},
  };
  for (const Row& row : rows) {
    const auto out = aout_object_to_elf(row.input);
    ASSERT_FALSE(out.has_value()) << row.what;
    EXPECT_EQ(out.error(), row.error) << row.what << ": " << out.error().message();
  }
  // A bss of 256 MiB is a size only.
  const auto big_bss = aout_object_to_elf(header(0, 0, 0x10000000));
  ASSERT_TRUE(big_bss.has_value());
  EXPECT_EQ(elf_view(*big_bss).bss, 0x10000000u);
}

TEST(AoutToElf, SymbolsAndRelocationRecords) {
  AoutInput in;
  in.text = {0xFF, 0xFE, 0, 0, 0, 0x0A, 0x80, 0, 0, 0, 0x12};
  in.data = {0, 0, 0, 0x1A, 0, 0, 0, 0};
  in.bss = 4;
  in.symbols = {{in.name("ext"), 0x01, 0, 0, 0},          // undefined: not a symbol of the ELF object
                {in.name("lab"), 0x04, 0, 0, 6},
                {in.name("tab"), 0x07, 0, 0, 11 + 2},     // data, counted from the text's start
                {in.name("buf"), 0x09, 0, 0, 11 + 8 + 2}, // bss likewise
                {in.name("abs"), 0x02, 0, 0, 99}};        // absolute: not inserted
  in.symbol_size_extra = 1;  // a remainder of the symbol area is ignored
  in.text_relocs = {
      {.address = 0, .symbol_number = 0, .flags = 0x80 | (1 << 5) | 0x10},  // PC16 ext, field $FFFE
      {.address = 2, .symbol_number = 6, .flags = 2 << 5},                  // to data: the field less the text size
      {.address = 6, .symbol_number = 4, .flags = 0 << 5},                  // a byte to text: $80 sign-extended
      {.address = 11, .symbol_number = 9, .flags = 2 << 5},                 // at the image end: 0; 9 reads as bss
  };
  in.data_relocs = {{.address = 0, .symbol_number = 7, .flags = 2 << 5}};  // 7 reads as data
  const Bytes input = in.bytes();
  const auto elf = aout_object_to_elf(input);
  ASSERT_TRUE(elf.has_value()) << elf.error().message();
  const ObjectView v = elf_view(*elf);
  EXPECT_EQ(v.symbols, (std::vector<ViewSymbol>{{"buf", ".bss", 2, true},
                                                {"ext", "*UND*", 0, true},
                                                {"lab", ".text", 6, false},
                                                {"tab", ".data", 2, true}}));
  EXPECT_EQ(v.relocs, (std::vector<ViewReloc>{{".data", 0, ".data", 0x1A - 11, 1},
                                              {".text", 0, "ext", -2, 5},
                                              {".text", 2, ".data", static_cast<std::int32_t>(0x0000000A - 11), 1},
                                              {".text", 6, ".text", -128, 3},
                                              {".text", 11, ".bss", -(11 + 8), 1}}));
  EXPECT_EQ(v.bss, 4u);
}

TEST(AoutToElf, RecordErrors) {
  struct Row {
    const char* what;
    AoutInput in;
    AoutObjectError error;
  };
  AoutInput base;
  base.text = {0, 0, 0, 0};
  base.symbols = {{base.name("x"), 0x01, 0, 0, 0}};
  std::vector<Row> rows;
  {
    Row r{"length code 3", base, AoutObjectError::unknown_reloc_length(3)};
    r.in.text_relocs = {{.address = 0, .symbol_number = 6, .flags = 3 << 5}};
    rows.push_back(r);
  }
  {
    Row r{"symbol number of the count", base, AoutObjectError::bad_symbol_index(1)};
    r.in.text_relocs = {{.address = 0, .symbol_number = 1, .flags = (2 << 5) | 0x10}};
    rows.push_back(r);
  }
  {
    Row r{"string past the end", base, AoutObjectError::truncated()};
    r.in.symbols[0].name_offset = 1000;
    rows.push_back(r);
  }
  for (Row& row : rows) {
    const auto out = aout_object_to_elf(row.in.bytes());
    ASSERT_FALSE(out.has_value()) << row.what;
    EXPECT_EQ(out.error(), row.error) << row.what << ": " << out.error().message();
  }
  // A symbol table past the end: its size is checked before anything is
  // reserved for it.
  Bytes symbols = base.bytes();
  symbols[17] = 0x10;  // 12 * 87381 and more
  EXPECT_EQ(aout_object_to_elf(symbols).error(), AoutObjectError::truncated());
  // A relocation area past the end.
  Bytes cut = base.bytes();
  cut[27] = 8;  // text relocation size 8, with no record there
  cut.resize(32 + 4 + 4);
  EXPECT_EQ(aout_object_to_elf(cut).error(), AoutObjectError::truncated());
}

TEST(AoutToElf, StringsAndElfImages) {
  const Bytes input{'a', 'b', 0, 'c', 0xFF};
  EXPECT_EQ(read_aout_string(input, 0), "ab");
  EXPECT_EQ(read_aout_string(input, 3), "c\uFFFD");
  EXPECT_EQ(read_aout_string(input, 5).error(), AoutObjectError::truncated());
  EXPECT_TRUE(is_elf_image(Bytes{0x7F, 'E', 'L', 'F'}));
  EXPECT_FALSE(is_elf_image(Bytes{0x7F, 'E', 'L'}));
  EXPECT_FALSE(is_elf_image(Bytes{0, 1, 1, 7}));
}

}  // namespace
}  // namespace vq::assembler
