// The data ranges, labels and comments of a compiled STOS program's layout.
// No compiled program is at hand: texts are built from the header layout,
// with code assembled at test time where the ranges meet code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "stos/stos_annotation.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_labels.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::StosText;
using Ranges = std::vector<StosRange>;

constexpr std::uint32_t kBase = 0x10000;

// A text whose bank area gives no bank ranges (bank area + 68 past the text).
StosText bare(std::size_t size = 2000) {
  StosText text(size);
  text.put32(2, 0xFFFFFF00).put32(6, 0xFFFFF000);
  return text;
}

Ranges ranges_of(StosText& text) { return stos_compiled_data_ranges(*text.layout(), text.bytes(), kBase); }

bool has(const Ranges& ranges, std::uint32_t start, std::uint32_t end) {
  return std::find(ranges.begin(), ranges.end(), StosRange{kBase + start, kBase + end}) != ranges.end();
}

TEST(StosLayoutRanges, HeaderAndBanner) {
  StosText text = bare();
  text.put16(80, 0x6000).put16(82, 776);
  Ranges r = ranges_of(text);
  EXPECT_EQ(r, (Ranges{{kBase + 2, kBase + 80}, {kBase + 84, kBase + 858}}));
  for (const std::uint16_t d : {std::uint16_t{47}, std::uint16_t{943}}) {
    text.put16(82, d);
    EXPECT_EQ(ranges_of(text), (Ranges{{kBase + 2, kBase + 80}})) << d;
  }
  text.put16(82, 49);  // 131 made even: 130
  EXPECT_TRUE(has(ranges_of(text), 84, 130));
  text.put16(80, 0x6001);
  EXPECT_FALSE(has(ranges_of(text), 2, 80));
}

TEST(StosLayoutRanges, TablesBetweenCodeAndLibraries) {
  StosText text = bare();
  text.put32(150, 1000).put32(162, 1100).put32(146, 1200).put32(166, 1301).put32(178, 1500);
  Ranges r = ranges_of(text);
  EXPECT_TRUE(has(r, 1002, 1102));  // relocation stream
  EXPECT_TRUE(has(r, 1102, 1202));  // line table
  EXPECT_TRUE(has(r, 1202, 1302));  // string pool, to the odd table offset made even
  EXPECT_TRUE(has(r, 1302, 1502));  // variable table, to the window library
  // Without a relocation table the line table still stands.
  text.put32(150, 0);
  r = ranges_of(text);
  EXPECT_FALSE(has(r, 2, 1102));
  EXPECT_TRUE(has(r, 1102, 1202));
  // A pool before the line table: no line table range.
  text.put32(146, 1050);
  r = ranges_of(text);
  EXPECT_FALSE(has(r, 1102, 1202));
  EXPECT_TRUE(has(r, 1052, 1302));
  // No window library: the variable table ends at the bank area + 66.
  StosText banks = bare();
  banks.put32(2, 1900).put32(6, 1400).put32(166, 1300);
  EXPECT_TRUE(has(ranges_of(banks), 1302, 1466));
}

TEST(StosLayoutRanges, EmbeddedLibrariesCharsetsAndMouse) {
  StosText text = bare(3000);
  // A window library at stored offset 1000: GEMDOS header at 1002, its text
  // at 1030 with BRA.W $20 (to 1032 + $20 = 1064); text size 100.
  text.put32(178, 1000).put16(1002, 0x601A).put32(1004, 100).put16(1030, 0x6000).put16(1032, 0x20);
  // A music library whose branch lies beyond its text size.
  text.put32(190, 2000).put16(2002, 0x601A).put32(2004, 10).put16(2030, 0x6000).put16(2032, 0x40);
  text.put32(402, 1100).put32(406, 1200).put32(410, 1300).put32(182, 1400).put32(414, 1500);
  Ranges r = ranges_of(text);
  EXPECT_TRUE(has(r, 1034, 1064));
  EXPECT_FALSE(has(r, 2034, 2072));
  EXPECT_TRUE(has(r, 1102, 1202));
  EXPECT_TRUE(has(r, 1202, 1302));
  EXPECT_TRUE(has(r, 1302, 1402));
  EXPECT_TRUE(has(r, 1502, 2002));  // mouse sprites to the music library
  // Without a third character set no range starts at the header.
  text.put32(410, 0);
  r = ranges_of(text);
  EXPECT_FALSE(has(r, 2, 1402));
  EXPECT_TRUE(has(r, 1102, 1202));
  EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
}

TEST(StosLayoutRanges, TablesInsideTheCode) {
  StosText text = bare(2000);
  // A screen line table at 900: the 200 words 0, 160, ... 31840.
  for (std::uint16_t k = 0; k < 200; ++k) text.put16(900 + 2 * k, static_cast<std::uint16_t>(160 * k));
  // A dispatch through A1 at 1400 with an 8-byte table.
  const std::vector<std::uint8_t> dispatch = {0x43, 0xFA, 0x00, 0x08, 0xD2, 0xF1, 0x00, 0x00, 0x4E, 0xD1,
                                              0x00, 0x02, 0x00, 0x08};
  text.put_bytes(1400, dispatch);
  Ranges r = ranges_of(text);
  EXPECT_TRUE(has(r, 900, 1300));
  EXPECT_TRUE(has(r, 1410, 1418));
  // 199 multiples of 160 and then another word: no table.
  text.put16(900 + 2 * 199, 1);
  text.put16(1412, 130);  // above 128
  r = ranges_of(text);
  EXPECT_FALSE(has(r, 900, 1300));
  EXPECT_FALSE(has(r, 1410, 1540));
  // A different register in the JMP breaks the pattern.
  text.put16(1412, 8).put16(1408, 0x4ED2);
  EXPECT_FALSE(has(ranges_of(text), 1410, 1418));
  // The scan stops at the relocation table.
  text.put16(1408, 0x4ED1).put32(150, 1300);
  EXPECT_FALSE(has(ranges_of(text), 1410, 1418));
}

TEST(StosLayoutRanges, BanksAndTail) {
  StosText text(3000);
  text.put32(2, 1501).put32(6, 1000).bank(1, 0x01, 0).bank(3, 0x81, 0x100);
  Ranges r = ranges_of(text);
  EXPECT_TRUE(has(r, 1066, 1070));        // the four bytes before the first bank
  EXPECT_TRUE(has(r, 1070, 1070 + 256));  // bank 3
  EXPECT_TRUE(has(r, 1570, 3000));        // tail_offset + 70 = 1571, made even
  // A bank running past the text is clipped.
  text.bank(3, 0x81, 0x10000);
  EXPECT_TRUE(has(ranges_of(text), 1070, 3000));
}

TEST(StosLayoutRanges, RangesCoverNoCallTarget) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Start-up code at 858 calling a routine past a screen line table.
  const auto code = stos_test::assemble_68k(
      " jsr (1300-2).l\n jsr (1310-2).l\n bsr.w next\n rts\nnext: rts");
  ASSERT_TRUE(code);
  StosText text = bare(2000);
  text.put16(80, 0x6000).put16(82, 776).put_bytes(858, *code);
  for (std::uint16_t k = 0; k < 200; ++k) text.put16(900 + 2 * k, static_cast<std::uint16_t>(160 * k));
  text.put16(1300, 0x4E75).put16(1310, 0x4E75);
  text.put32(150, 1500).put32(162, 1600).put32(146, 1700).put32(166, 1800);
  const Ranges r = ranges_of(text);
  const StosImage image{text.bytes(), kBase};
  for (const std::uint32_t at : stos_test::straight_instruction_list(*code, kBase + 858)) {
    const auto insn = decode_stos_instruction_at(image, at);
    ASSERT_TRUE(insn);
    const auto target = stos_call_target(*insn, kBase);
    if (!target) continue;
    for (const auto& [start, end] : r) {
      EXPECT_FALSE(*target >= start && *target < end) << std::hex << *target << " in " << start << "-" << end;
    }
  }
  EXPECT_TRUE(has(r, 900, 1300));
}

TEST(StosLayoutLabels, NamesAtTheirOffsets) {
  StosText text(2000);
  text.put32(6, 1000).put32(158, 601);  // an odd error handler: no label
  text.put32(194, 700).put32(194 + 8, 710).put32(194 + 12, 720);  // slots A, C, D
  text.put32(150, 800).put32(162, 900).put32(146, 1000).put32(166, 1100).put32(178, 1200);
  // Charset 1 is not above charset 0; charset 2 is above 1, though not above 0.
  text.put32(402, 1300).put32(406, 1250).put32(410, 1280);
  text.put32(182, 1400).put32(414, 1500).put32(186, 1600).put32(190, 1998);
  text.bank(2, 0x01, 16);
  const auto layout = text.layout();
  ASSERT_TRUE(layout);
  std::vector<std::string> names;
  for (const StosLabelEntry& l : stos_layout_labels(*layout, kBase, 2000)) {
    names.push_back(l.name);
    EXPECT_EQ(l.kind, kStosLabelStructure);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"STOS_HEADER", "STOS_STARTUP", "STOS_EXT_A_INIT", "STOS_EXT_C_INIT",
                                             "STOS_EXT_D_INIT", "STOS_RELOC_TABLE", "STOS_LINE_TABLE",
                                             "STOS_STRING_POOL", "STOS_VAR_TABLE", "STOS_WINDOW_LIB", "STOS_CHARSET_0",
                                             "STOS_CHARSET_2", "STOS_SPRITE_LIB", "STOS_MOUSE_SPR", "STOS_FLOAT_LIB",
                                             "STOS_MUSIC_LIB", "STOS_BANK_2"}));
  const auto labels = stos_layout_labels(*layout, kBase, 2000);
  EXPECT_EQ(labels[5], (StosLabelEntry{"STOS_RELOC_TABLE", kBase + 802, kStosLabelStructure}));
  EXPECT_EQ(labels.back(), (StosLabelEntry{"STOS_BANK_2", kBase + 1070, kStosLabelStructure}));
  // The music library at 1998 needs 2000 bytes: a shorter length drops it.
  std::vector<std::string> shorter;
  for (const StosLabelEntry& l : stos_layout_labels(*layout, kBase, 1999)) shorter.push_back(l.name);
  EXPECT_EQ(std::count(shorter.begin(), shorter.end(), "STOS_MUSIC_LIB"), 0);
  EXPECT_EQ(stos_layout_labels(*layout, kBase, 1).size(), 0u);
}

TEST(StosLayoutComments, HeaderStartupHandlerAndExtensions) {
  StosText text(2000);
  text.put32(6, 0x1000).put32(158, 601).put32(194, 700).put32(194 + 8, 710).put32(194 + 12, 720).put32(178, 4);
  text.bank(2, 0x01, 16).bank(4, 0x02, 16);
  const auto layout = text.layout();
  ASSERT_TRUE(layout);
  EXPECT_EQ(stos_layout_comments(*layout, kBase),
            (StosComments{{kBase, "DebPrg (vars $1044, 2 bank(s))"},
                          {kBase + 603, "OError: runtime error handler"},
                          {kBase + 702, "OExt[A]: .ECA extension init"},
                          {kBase + 712, "OExt[C]: .ECC extension init"},
                          {kBase + 722, "OExt[D]: .ECD extension init"},
                          {kBase + 858, "DPrg (gem startup)"}}));
}

}  // namespace
}  // namespace zuviz
