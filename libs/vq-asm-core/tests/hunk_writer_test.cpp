// The Amiga hunk unit: the unit and hunk names, which hunks are written,
// section bodies, the common blocks of each hunk, and what the unit cannot
// carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_writer_bytes.hpp"
#include "vq/assembler/hunk.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::error_of;
using testing::hex_bytes;
using testing::put_bytes;
using testing::reloc_at;

constexpr const char* kUnitA = "000003E7 00000001 61000000 ";
constexpr const char* kTextHunkName = "000003E8 00000001 54455854 ";
constexpr const char* kDataHunkName = "000003E8 00000001 44415441 ";
constexpr const char* kBssHunkName = "000003E8 00000002 5544415441000000 ";

std::vector<std::uint8_t> joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view p : parts) text += p;
  return hex_bytes(text);
}

TEST(HunkWriter, HunksWrittenForTheSectionsThatHoldSomething) {
  struct Case {
    const char* unit;
    const char* text;
    const char* data;
    std::uint32_t bss;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      // An empty unit still has its code hunk.
      {"a", "", "", 0, joined({kUnitA, kTextHunkName, "000003E9 00000000 000003F2"})},
      {"", "", "", 0, joined({"000003E7 00000000 ", kTextHunkName, "000003E9 00000000 000003F2"})},
      {"ab", "4E71 4E71 4E75", "", 0,
       joined({"000003E7 00000001 61620000 ", kTextHunkName, "000003E9 00000002 4E714E71 4E750000 000003F2"})},
      {"a", "", "", 5, joined({kUnitA, kBssHunkName, "000003EB 00000002 000003F2"})},
      {"a", "", "01", 0, joined({kUnitA, kDataHunkName, "000003EA 00000001 01000000 000003F2"})},
      {"unit", "4E75", "0102 0304", 8,
       joined({"000003E7 00000001 756E6974 ", kTextHunkName, "000003E9 00000001 4E750000 000003F2 ", kDataHunkName,
               "000003EA 00000001 01020304 000003F2 ", kBssHunkName, "000003EB 00000002 000003F2"})},
  };
  for (const Case& c : cases) {
    Fresh f;
    put_bytes(f.a.text, c.text);
    put_bytes(f.a.data, c.data);
    f.a.bss.pending_fill = c.bss;
    EXPECT_EQ(write_hunk_object_default(f.a, c.unit), c.file) << c.unit << " " << c.text;
  }
  // A pending fill is part of the image.
  Fresh f;
  put_bytes(f.a.text, "4E75");
  f.a.text.pending_fill = 3;
  EXPECT_EQ(write_hunk_object_default(f.a, "a"),
            joined({kUnitA, kTextHunkName, "000003E9 00000002 4E750000 00000000 000003F2"}));
}

// A common no relocation names goes to the code hunk (and brings it even
// with no text); one named from text and data is in both blocks, each with
// the offsets of its own section.
TEST(HunkWriter, CommonsAreDeclaredByTheHunksThatReferToThem) {
  Fresh unreferenced;
  declare_common(unreferenced.a.symbols, "buf", 6, 2);
  put_bytes(unreferenced.a.data, "0000");
  EXPECT_EQ(write_hunk_object(unreferenced.a, unreferenced.a.symbols, "a"),
            joined({kUnitA, kTextHunkName, "000003E9 00000000 ",
                    "000003EF 82000001 62756600 00000002 00000000 00000000 000003F2 ", kDataHunkName,
                    "000003EA 00000001 00000000 000003F2"}));

  Fresh both;
  declare_common(both.a.symbols, "shared", 16, 2);
  declare_common(both.a.symbols, "t", 1, 2);
  put_bytes(both.a.text, "4EB9 00000000 4E75");
  both.a.text.relocations.push_back(reloc_at(2, AsmRelocKind::Abs32, "shared"));
  put_bytes(both.a.data, "00000000 00000000");
  both.a.data.relocations.push_back(reloc_at(0, AsmRelocKind::Abs32, "shared"));
  both.a.data.relocations.push_back(reloc_at(4, AsmRelocKind::Abs32, "shared"));
  EXPECT_EQ(write_hunk_object(both.a, both.a.symbols, "a"),
            joined({kUnitA, kTextHunkName, "000003E9 00000002 4EB90000 00004E75 ",
                    "000003EF 82000002 73686172 65640000 00000004 00000001 00000002 ",
                    "82000001 74000000 00000001 00000000 00000000 000003F2 ", kDataHunkName,
                    "000003EA 00000002 00000000 00000000 ",
                    "000003EF 82000002 73686172 65640000 00000004 00000002 00000000 00000004 00000000 ",
                    "000003F2"}));
}

// First-seen order, then the commons the order list lacks by name bytes (a
// prefix first); externals without a size are no commons.
TEST(HunkWriter, CommonOrder) {
  Fresh f;
  declare_external(f.a.symbols, "ext");
  declare_common(f.a.symbols, "z", 4, 2);
  AsmSymbol common;
  common.section = SymbolSection::external_section();
  common.common_size = 4;
  for (const char* name : {"bb", "b", "a"}) f.a.symbols.symbols[name] = common;
  EXPECT_EQ(write_hunk_object(f.a, f.a.symbols, ""),
            joined({"000003E7 00000000 ", kTextHunkName, "000003E9 00000000 000003EF ",
                    "82000001 7A000000 00000001 00000000 ", "82000001 61000000 00000001 00000000 ",
                    "82000001 62000000 00000001 00000000 ", "82000001 62620000 00000001 00000000 ",
                    "00000000 000003F2"}));
}

// Only a 32-bit reference to a common has a place in the unit; every other
// relocation would be lost, so the unit is refused.
TEST(HunkWriter, OtherRelocationsAreRefused) {
  struct Case {
    AsmReloc reloc;
    bool in_data;
    std::string error;
  };
  const Case cases[] = {
      {reloc_at(0, AsmRelocKind::Abs32), false,
       "Abs32 relocation at text offset 0 to a section has no hunk object encoding "
       "(only 32-bit references to common symbols have one)"},
      {reloc_at(2, AsmRelocKind::Abs32, "printf"), true,
       "Abs32 relocation at data offset 2 to \"printf\" has no hunk object encoding "
       "(only 32-bit references to common symbols have one)"},
      {reloc_at(2, AsmRelocKind::Abs16, "buf"), false,
       "Abs16 relocation at text offset 2 to \"buf\" has no hunk object encoding "
       "(only 32-bit references to common symbols have one)"},
      {reloc_at(0, AsmRelocKind::Pc16, "buf"), true,
       "Pc16 relocation at data offset 0 to \"buf\" has no hunk object encoding "
       "(only 32-bit references to common symbols have one)"},
  };
  for (const Case& c : cases) {
    Fresh f;
    declare_common(f.a.symbols, "buf", 4, 2);
    declare_external(f.a.symbols, "printf");
    AsmSection& s = c.in_data ? f.a.data : f.a.text;
    put_bytes(s, "0000 0000 0000");
    s.relocations.push_back(c.reloc);
    const auto out = write_hunk_object(f.a, f.a.symbols, "a");
    ASSERT_FALSE(out) << c.error;
    EXPECT_EQ(error_of(out), c.error);
  }
}

TEST(HunkWriter, BlockParts) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(emit_hunk_section_body(out, hex_bytes("010203")));
  EXPECT_EQ(out, hex_bytes("00000001 01020300"));
  out.clear();
  const std::vector<HunkCommon> commons = {{"abcde", 9}, {"x", 0}};
  const std::vector<AsmReloc> relocations = {reloc_at(8, AsmRelocKind::Abs32, "abcde"),
                                             reloc_at(4, AsmRelocKind::Abs32, "abcde"),
                                             reloc_at(0, AsmRelocKind::Abs32, "other")};
  ASSERT_TRUE(emit_hunk_common_refs(out, commons, relocations));
  EXPECT_EQ(out, hex_bytes("000003EF 82000002 61626364 65000000 00000003 00000002 00000008 00000004 "
                           "82000001 78000000 00000000 00000000 00000000"));
}

}  // namespace
}  // namespace vq::assembler
