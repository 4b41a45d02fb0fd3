// The a.out writer: header and string table, symbol types and values,
// relocation records and the values stored into their fields, and a round
// trip through the link core's a.out reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "vq/assembler/aout.hpp"
#include "vq/link/dri_reader.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
         b.at(at + 3);
}

struct AoutFile {
  std::vector<std::uint8_t> bytes;
  std::uint32_t field(int i) const { return be32(bytes, 4 * static_cast<std::size_t>(i)); }
  std::size_t relocs_at() const { return 32 + field(1) + field(2); }
  std::size_t symbols_at() const { return relocs_at() + field(6) + field(7); }
  std::size_t strings_at() const { return symbols_at() + field(4); }
  std::size_t symbol_count() const { return field(4) / 12; }
  struct Symbol {
    std::string name;
    std::uint8_t type;
    std::uint32_t value;
  };
  Symbol symbol(std::size_t i) const {
    const std::size_t at = symbols_at() + 12 * i;
    std::string name;
    for (std::size_t p = strings_at() + be32(bytes, at); bytes.at(p) != 0; ++p) name.push_back(static_cast<char>(bytes[p]));
    return {name, bytes.at(at + 4), be32(bytes, at + 8)};
  }
  // (address, info) of text relocation i, then of the data relocations.
  std::pair<std::uint32_t, std::uint32_t> reloc(std::size_t i) const {
    return {be32(bytes, relocs_at() + 8 * i), be32(bytes, relocs_at() + 8 * i + 4)};
  }
};

AoutFile written(const Assembler& a) { return {write_aout_object(a, a.symbols, 0)}; }

TEST(AoutWriter, EmptyAssemblyIsHeaderAndStringTableLength) {
  Fresh f;
  const std::vector<std::uint8_t> expected{0, 1, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
  EXPECT_EQ(write_aout_object(f.a, f.a.symbols, 0), expected);
  EXPECT_EQ(be32(write_aout_object(f.a, f.a.symbols, 0x1234), 20), 0x1234u);
}

TEST(AoutWriter, SymbolTypesValuesAndOrder) {
  Fresh f;
  f.a.text.content.assign(16, 0);
  f.a.data.content.assign(12, 0);
  f.a.bss.content.assign(2, 0);
  f.a.bss.pending_fill = 6;
  // Defined in an order the name order does not follow.
  symtab_insert(f.a.symbols, "zeta", 2, kText, false);
  symtab_insert(f.a.symbols, "table", 8, kData, true);
  symtab_insert(f.a.symbols, "local", 4, kData, false);
  symtab_insert(f.a.symbols, "buf", 4, kBss, true);
  symtab_insert(f.a.symbols, "alpha", 6, kText, true);
  symtab_insert(f.a.symbols, "size", 40, SymbolSection::absolute(), true);
  declare_external(f.a.symbols, "unused");
  declare_common(f.a.symbols, "pool", 32, 2);
  const AoutFile out = written(f.a);
  EXPECT_EQ(out.field(3), 8u);
  ASSERT_EQ(out.symbol_count(), 5u);
  const std::vector<std::tuple<std::string, std::uint8_t, std::uint32_t>> expected{
      {"alpha", 0x05, 6}, {"buf", 0x09, 16 + 12 + 4}, {"local", 0x06, 16 + 4}, {"table", 0x07, 24}, {"zeta", 0x04, 2}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto s = out.symbol(i);
    EXPECT_EQ(std::tuple(s.name, s.type, s.value), expected[i]);
  }
  // The string table: its length, then each name and a zero.
  EXPECT_EQ(be32(out.bytes, out.strings_at()), 4u + 6 + 4 + 6 + 6 + 5);
  EXPECT_EQ(be32(out.bytes, out.symbols_at()), 4u);
  EXPECT_EQ(out.bytes.size(), out.strings_at() + 31);
}

TEST(AoutWriter, RelocationRecordsAndStoredValues) {
  Fresh f;
  f.a.text.content.assign(14, 0xEE);
  f.a.data.content.assign(8, 0xEE);
  symtab_insert(f.a.symbols, "start", 0, kText, true);
  declare_external(f.a.symbols, "ext");
  declare_common(f.a.symbols, "pool", 32, 2);
  f.a.text.relocations = {
      section_reloc(1, 0, AsmRelocKind::Abs32, 4),        // to data offset 4
      symbol_reloc("ext", 4, AsmRelocKind::Pc16, -2),     // an external, twice
      symbol_reloc("ext", 6, AsmRelocKind::Abs32, 8),
      symbol_reloc("start", 10, AsmRelocKind::Abs16, 2),  // a defined symbol keeps its index
      symbol_reloc("ext", 12, AsmRelocKind::GstLink),     // no a.out form: skipped
      section_reloc(2, 12, AsmRelocKind::Abs8, 1),        // to bss
  };
  f.a.data.relocations = {
      symbol_reloc("pool", 0, AsmRelocKind::Abs32),
      section_reloc(0, 5, AsmRelocKind::Pc32, 0x01020304),  // past the image: only the inside bytes
  };
  const AoutFile out = written(f.a);
  EXPECT_EQ(out.field(6), 5u * 8);
  EXPECT_EQ(out.field(7), 2u * 8);
  ASSERT_EQ(out.symbol_count(), 3u);
  EXPECT_EQ(out.symbol(0).name, "start");
  EXPECT_EQ(out.symbol(1).name, "ext");
  EXPECT_EQ(out.symbol(1).type, 0x01);
  EXPECT_EQ(out.symbol(2).name, "pool");
  EXPECT_EQ(std::pair(out.symbol(2).type, out.symbol(2).value), std::pair(std::uint8_t{1}, 0u));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> records{
      {0, 0x00000640}, {4, 0x000001B0}, {6, 0x00000150}, {10, 0x00000030}, {12, 0x00000800},
      {0, 0x00000250}, {5, 0x000004C0}};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(out.reloc(i), records[i]) << i;
  const std::vector<std::uint8_t> text(out.bytes.begin() + 32, out.bytes.begin() + 46);
  EXPECT_EQ(text, (std::vector<std::uint8_t>{0, 0, 0, 14 + 4, 0xFF, 0xFE, 0, 0, 0, 8, 0, 2, 14 + 8 + 1, 0xEE}));
  const std::vector<std::uint8_t> data(out.bytes.begin() + 46, out.bytes.begin() + 54);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0, 0, 0, 0, 0xEE, 1, 2, 3}));
}

// The written file reads back through the link core's a.out reader: the
// same images, symbols (values from each section's start) and relocations.
TEST(AoutWriter, ReadsBackThroughTheAoutReader) {
  Fresh f;
  const std::vector<ViewSymbol> symbols = fill_linkable_sample(f.a);
  EXPECT_EQ(aout_view(write_aout_object(f.a, f.a.symbols, 0)), expected_view(f.a, symbols));
}

// A reference to a global the object defines is written with the external
// bit and its symbol number; it must come back against that symbol, with
// the field's addend, not against the start of the text.
TEST(AoutWriter, AReferenceToAnOwnGlobalReadsBackAgainstIt) {
  Fresh f;
  put_bytes(f.a.text, {0, 0, 0, 0});
  put_bytes(f.a.data, {0, 0, 0, 0, 0, 0, 0, 0});
  symtab_insert(f.a.symbols, "ptrs", 2, kData, true);
  f.a.text.relocations = {symbol_reloc("ptrs", 0, AsmRelocKind::Abs32, 4)};
  const ObjectView view = aout_view(write_aout_object(f.a, f.a.symbols, 0));
  ASSERT_EQ(view.relocs.size(), 1u);
  EXPECT_EQ(view.relocs[0].target, "ptrs");
  EXPECT_EQ(view.relocs[0].addend, 4);
}

}  // namespace
}  // namespace vq::assembler
