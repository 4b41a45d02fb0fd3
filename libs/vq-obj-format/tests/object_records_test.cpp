// The a.out, ELF32 and GST records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vq/objfmt/aout.hpp"
#include "vq/objfmt/elf32.hpp"
#include "vq/objfmt/gst.hpp"

namespace vq::objfmt {
namespace {

// Each record test here works in two ways. Round trips of default, all-ones and mixed records
// catch dropped or narrowed fields, and checks of single encoded bytes fix the layout, since an
// encoder and decoder that shared the same wrong order would still round trip.
TEST(AoutRecords, RoundTripEdgeValues) {
  const AoutHeader headers[] = {
      {},
      {.machine = 0xFFFF, .magic = 0xFFFF, .text_size = 0xFFFFFFFF, .data_size = 0xFFFFFFFF, .bss_size = 0xFFFFFFFF,
       .symbol_size = 0xFFFFFFFF, .entry = 0xFFFFFFFF, .text_reloc_size = 0xFFFFFFFF, .data_reloc_size = 0xFFFFFFFF},
      {.machine = 2, .text_size = 3, .data_size = 5, .bss_size = 7, .symbol_size = 12, .entry = 1,
       .text_reloc_size = 8, .data_reloc_size = 16},
  };
  // The decoder's result is compared directly with the header, so a failed decode counts as
  // unequal and needs no separate check.
  for (const AoutHeader& h : headers) EXPECT_EQ(decode_aout_header(encode_aout_header(h)), h);
  // Only text_size is set, so the 0x01 at byte 2 comes from a default that is not zero. Byte 4 is
  // 0x0A, the top byte of 0x0A0B0C0D, so text_size starts there with its highest byte first.
  EXPECT_EQ(encode_aout_header({.text_size = 0x0A0B0C0D})[2], 0x01);
  EXPECT_EQ(encode_aout_header({.text_size = 0x0A0B0C0D})[4], 0x0A);

  const AoutSymbol symbols[] = {
      {},
      {.name_offset = 0xFFFFFFFF, .type = 0xFF, .other = 0xFF, .desc = 0xFFFF, .value = 0xFFFFFFFF},
      {.name_offset = 4, .type = kAoutData | kAoutExternal, .other = 0, .desc = 3, .value = 0x12},
  };
  for (const AoutSymbol& s : symbols) EXPECT_EQ(decode_aout_symbol(encode_aout_symbol(s)), s);

  const AoutReloc relocs[] = {
      {},
      {.address = 0xFFFFFFFF, .symbol_number = kAoutMostSymbolNumber, .flags = 0xFF},
      {.address = 6, .symbol_number = 3, .flags = kAoutRelocPcRelative | kAoutRelocExternal | (1 << 5)},
  };
  for (const AoutReloc& r : relocs) {
    const auto bytes = encode_aout_reloc(r);
    // Encoding a relocation can fail, so the assertion ends the test before an empty result is
    // dereferenced.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decode_aout_reloc(*bytes), r);
  }
  EXPECT_TRUE(relocs[2].pc_relative());
  EXPECT_TRUE(relocs[2].external());
  // Bit 5 alone gives length code 1, so the code's lowest bit is bit 5 of flags; the PC-relative
  // and external bits, also set here, must not leak into it.
  EXPECT_EQ(relocs[2].length_code(), 1u);
  // One past the largest symbol number is refused rather than cut down to fit its field.
  EXPECT_FALSE(encode_aout_reloc({.symbol_number = kAoutMostSymbolNumber + 1}));

  // One byte less than the record size is the closest length that must be refused.
  EXPECT_FALSE(decode_aout_header(std::vector<std::uint8_t>(kAoutHeaderSize - 1)));
  EXPECT_FALSE(decode_aout_symbol(std::vector<std::uint8_t>(kAoutSymbolSize - 1)));
  EXPECT_FALSE(decode_aout_reloc(std::vector<std::uint8_t>(kAoutRelocSize - 1)));
}

TEST(Elf32Records, RoundTripEdgeValues) {
  ElfHeader full;
  full.ident.fill(0xFF);
  full.type = full.machine = full.ehsize = full.phentsize = full.phnum = full.shentsize = full.shnum =
      full.shstrndx = 0xFFFF;
  full.version = full.entry = full.phoff = full.shoff = full.flags = 0xFFFFFFFF;
  ElfHeader rel;
  std::copy(kElfMagic.begin(), kElfMagic.end(), rel.ident.begin());
  rel.ident[kElfClassByte] = kElfClass32;
  rel.ident[kElfDataByte] = kElfDataBigEndian;
  rel.ident[kElfVersionByte] = 1;
  rel.type = kEtRel;
  rel.machine = kEm68k;
  rel.version = 1;
  rel.shoff = 0x123;
  rel.ehsize = kElfHeaderSize;
  rel.shentsize = kElfSectionHeaderSize;
  rel.shnum = 7;
  rel.shstrndx = 6;
  // The all-ones header has no ELF magic yet must decode, so the decoder converts fields without
  // validating the ident bytes.
  for (const ElfHeader& h : {ElfHeader{}, full, rel}) EXPECT_EQ(decode_elf_header(encode_elf_header(h)), h);
  const auto bytes = encode_elf_header(rel);
  EXPECT_EQ(bytes[18 + 1], kEm68k);
  // The section header offset 0x123 is stored from byte 32 as 00 00 01 23, which puts 0x01 at byte
  // 34.
  EXPECT_EQ(bytes[32 + 2], 0x01);
  EXPECT_EQ(bytes[50 + 1], 6);

  const ElfSectionHeader sections[] = {
      {},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
       0xFFFFFFFF},
      {1, kShtRela, kShfAlloc | kShfExecinstr, 3, 5, 7, 9, 11, 2, kElfRelaSize},
  };
  for (const ElfSectionHeader& h : sections) {
    EXPECT_EQ(decode_elf_section_header(encode_elf_section_header(h)), h);
  }
  // The entry size is the tenth 32-bit word, so its lowest byte is at 4 * 9 + 3 = 39.
  EXPECT_EQ(encode_elf_section_header(sections[2])[4 * 9 + 3], kElfRelaSize);

  const ElfSymbol symbols[] = {
      {},
      {.name = 0xFFFFFFFF, .value = 0xFFFFFFFF, .size = 0xFFFFFFFF, .info = 0xFF, .other = 0xFF, .shndx = 0xFFFF},
      {.name = 1, .value = 2, .size = 3, .info = elf_symbol_info(kStbWeak, kSttObject), .shndx = kShnCommon},
  };
  for (const ElfSymbol& s : symbols) EXPECT_EQ(decode_elf_symbol(encode_elf_symbol(s)), s);
  // Binding and type share the info byte, binding in the upper four bits and type in the lower
  // four: weak (2) and object (1) make 0x21.
  EXPECT_EQ(symbols[2].binding(), kStbWeak);
  EXPECT_EQ(symbols[2].symbol_type(), kSttObject);

  const ElfRela relas[] = {
      {},
      {.offset = 0xFFFFFFFF, .symbol = 0x00FFFFFF, .type = 0xFF, .addend = -1},
      {.offset = 0x10, .symbol = 5, .type = 1, .addend = INT32_MIN},
  };
  for (const ElfRela& r : relas) {
    const auto encoded = encode_elf_rela(r);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(decode_elf_rela(*encoded), r);
  }
  // The symbol index shares a 32-bit word with the 8-bit type, leaving it 24 bits. 0x00FFFFFF is
  // the largest that fits, and 0x01000000 must fail.
  EXPECT_FALSE(encode_elf_rela({.symbol = 0x01000000}));

  EXPECT_FALSE(decode_elf_header(std::vector<std::uint8_t>(kElfHeaderSize - 1)));
  EXPECT_FALSE(decode_elf_section_header(std::vector<std::uint8_t>(kElfSectionHeaderSize - 1)));
  EXPECT_FALSE(decode_elf_symbol(std::vector<std::uint8_t>(kElfSymbolSize - 1)));
  EXPECT_FALSE(decode_elf_rela(std::vector<std::uint8_t>(kElfRelaSize - 1)));
}

TEST(GstRecords, SizeCodesRoundTrip) {
  for (const GstSizeCode& s : kGstSizeCodes) {
    EXPECT_EQ(decode_gst_size_code(s.code), s);
    // Looking up by width and PC-relative flag must give back the same code, so no two table rows
    // may share that pair.
    EXPECT_EQ(encode_gst_size_code(s.width, s.pc_relative), s.code);
  }
  EXPECT_FALSE(decode_gst_size_code(0x00));
  EXPECT_FALSE(decode_gst_size_code(kGstDifferenceCode));
  EXPECT_FALSE(encode_gst_size_code(3, false));
}

TEST(GstRecords, LiteralRunsRoundTrip) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {0x00},
      {kGstEscape},
      {kGstEscape, kGstEscape},
      {0x4E, 0x75, kGstEscape, 0x01, kGstEscape},
      std::vector<std::uint8_t>(300, kGstEscape),
  };
  for (const auto& bytes : cases) {
    std::vector<std::uint8_t> stream;
    append_gst_literal(stream, bytes);
    // Taken before the directive is appended, this is the index of the directive's escape and the
    // position the decoder must return.
    const std::size_t literal_end = stream.size();
    // A directive follows; the run stops before it.
    stream.insert(stream.end(), {kGstEscape, kGstEnd});
    std::vector<std::uint8_t> back;
    // With content that itself ends in escapes, the decoder must still tell those from the escape
    // that opens the directive.
    EXPECT_EQ(decode_gst_literal_run(stream, 0, back), literal_end);
    EXPECT_EQ(back, bytes);
  }
  // A lone escape at the very end is a cut-off directive, not content.
  std::vector<std::uint8_t> back;
  // The returned 1 is the index of the escape itself, which is left unconsumed while the byte
  // before it is still delivered.
  EXPECT_EQ(decode_gst_literal_run(std::vector<std::uint8_t>{1, kGstEscape}, 0, back), 1u);
  EXPECT_EQ(back, std::vector<std::uint8_t>{1});
}

}  // namespace
}  // namespace vq::objfmt
