// The l.out object: its header, the 16-bit size limits, the MWC text slot,
// and what the format cannot carry.
#include <gtest/gtest.h>

#include <vector>

#include "assembler_fixture.hpp"
#include "object_writer_bytes.hpp"
#include "vq/assembler/lout.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::error_of;
using testing::hex_bytes;
using testing::put_bytes;
using testing::reloc_at;

TEST(LoutWriter, HeaderOfAnEmptyAssembly) {
  Fresh f;
  std::vector<std::uint8_t> expected = hex_bytes("07 01 10 00 0A 00 30 00");
  expected.resize(48, 0);
  EXPECT_EQ(write_lout_object(f.a), expected);
}

// Little-endian sizes at 10 (or 14 under the MWC section directives) and
// 18, then the images without padding; a pending fill is written out.
TEST(LoutWriter, SizesAndImagesFollowTheHeader) {
  for (const bool mwc : {false, true}) {
    Fresh f;
    f.a.flag_mwc_sections = mwc;
    put_bytes(f.a.text, "4E75");
    put_bytes(f.a.data, "01");
    f.a.data.pending_fill = 0x102;
    const auto out = write_lout_object(f.a);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->size(), 48u + 2 + 0x103);
    EXPECT_EQ((*out)[10], mwc ? 0 : 2) << mwc;
    EXPECT_EQ((*out)[14], mwc ? 2 : 0) << mwc;
    EXPECT_EQ((*out)[18], 0x03);
    EXPECT_EQ((*out)[19], 0x01);
    EXPECT_EQ((*out)[48], 0x4E);
    EXPECT_EQ((*out)[49], 0x75);
    EXPECT_EQ((*out)[50], 0x01);
    EXPECT_EQ(out->back(), 0);
  }
  Fresh f;
  put_bytes(f.a.text, "0102");
  put_bytes(f.a.data, "030405");
  const auto out = write_lout_object(f.a);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 53u);
  EXPECT_EQ((*out)[10], 2);
  EXPECT_EQ((*out)[18], 3);
}

TEST(LoutWriter, SectionsPastSixteenBitsAreRefusedTextFirst) {
  struct Case {
    std::uint32_t text, data;
    const char* error;  // none: written
  };
  const Case cases[] = {
      {0xFFFF, 0xFFFF, nullptr},
      {0x10000, 0, "l.out text section too large"},
      {0, 0x10000, "l.out data section too large"},
      {0x10000, 0x10000, "l.out text section too large"},
  };
  for (const Case& c : cases) {
    Fresh f;
    f.a.text.pending_fill = c.text;
    f.a.data.pending_fill = c.data;
    const auto out = write_lout_object(f.a);
    if (c.error == nullptr) {
      ASSERT_TRUE(out) << c.text;
      EXPECT_EQ(out->size(), 48u + c.text + c.data);
      EXPECT_EQ((*out)[10], 0xFF);
      EXPECT_EQ((*out)[11], 0xFF);
    } else {
      ASSERT_FALSE(out) << c.text << " " << c.data;
      EXPECT_EQ(error_of(out), c.error);
    }
  }
}

// The format keeps no relocation and no bss size: a program that needs
// them is refused, not written as if it did not. Symbols and named
// sections change nothing.
TEST(LoutWriter, RelocationsAndBssAreRefused) {
  Fresh with_text_reloc;
  put_bytes(with_text_reloc.a.text, "00000000");
  with_text_reloc.a.text.relocations.push_back(reloc_at(0, AsmRelocKind::Abs32));
  Fresh with_data_reloc;
  put_bytes(with_data_reloc.a.data, "0000");
  with_data_reloc.a.data.relocations.push_back(reloc_at(0, AsmRelocKind::Abs16, "ext"));
  Fresh with_bss;
  with_bss.a.bss.pending_fill = 1;
  EXPECT_EQ(error_of(write_lout_object(with_text_reloc.a)), "l.out object cannot carry relocations");
  EXPECT_EQ(error_of(write_lout_object(with_data_reloc.a)), "l.out object cannot carry relocations");
  EXPECT_EQ(error_of(write_lout_object(with_bss.a)), "l.out object cannot carry a bss section");

  Fresh plain;
  put_bytes(plain.a.text, "4E75");
  Fresh extras;
  put_bytes(extras.a.text, "4E75");
  symtab_insert(extras.a.symbols, "start", 0, SymbolSection{SymbolSection::kText, 0, 0}, true);
  NamedSection named;
  named.name = ".extra";
  put_bytes(named.section, "FFFF");
  extras.a.named_sections.push_back(named);
  EXPECT_EQ(write_lout_object(extras.a), write_lout_object(plain.a));
}

}  // namespace
}  // namespace vq::assembler
