// The header of a compiled STOS program: the layout record, its banks, the
// run-time libraries it embeds and its extension slots. No compiled program
// is at hand, so each case builds a text from the header's byte layout: the
// marker $FF $00 at text index 546, stored offsets counted from text index 2,
// banks from the bank area offset + 70.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stos/stos_layout.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::StosText;

// The shortest text with a layout is 858 bytes; one byte less is refused even with the marker in
// place.
TEST(StosLayout, RefusesTextsWithoutTheHeader) {
  EXPECT_TRUE(StosText(858).layout().has_value());
  EXPECT_FALSE(StosText(857).layout().has_value());
  EXPECT_FALSE(StosText(100).layout().has_value());
  // Two pairs have one correct byte each and one has the marker's bytes swapped, so a check of a
  // single byte or in the wrong byte order would let a case through.
  for (const auto& [first, second] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
           {0xFF, 0x01}, {0x00, 0x00}, {0x00, 0xFF}, {0xFE, 0x00}}) {
    StosText text;
    text.bytes()[546] = first;
    text.bytes()[547] = second;
    // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_FALSE(text.layout().has_value()) << int{first} << " " << int{second};
  }
}

// The bank area offset must be non-zero and no larger than the tail offset, with equality allowed.
// The text's own length plays no part: the last case accepts offsets of 0xFFFFFFFF.
TEST(StosLayout, BankAreaMustLieWithinTheTail) {
  struct Case {
    std::uint32_t tail;
    std::uint32_t bank_area;
    bool layout;
  } cases[] = {
      {0x4000, 0, false}, {0x4000, 0x4001, false}, {0x4000, 0x4000, true},
      {0x4000, 1, true},  {0, 0, false},           {0xFFFFFFFF, 0xFFFFFFFF, true},
  };
  for (const auto& c : cases) {
    StosText text;
    text.put32(2, c.tail).put32(6, c.bank_area);
    EXPECT_EQ(text.layout().has_value(), c.layout) << c.tail << " " << c.bank_area;
  }
}

TEST(StosLayout, BanksFollowOneAnotherInSlotOrder) {
  StosText text;
  // Slots 1, 3 and 4 stay empty; they yield no entry and take up no space. Bank 2 starts at 4096 +
  // 70 = 4166, and bank 5 starts right behind its 100 bytes, at 4266.
  text.put32(6, 0x1000).bank(2, 0x81, 100).bank(5, 0x83, 50);
  const auto layout = text.layout();
  ASSERT_TRUE(layout.has_value());
  const std::vector<StosBank> expected = {
      {.index = 2, .kind = 0x81, .name = "Icons", .size = 100, .offset = 0x1000 + 70},
      {.index = 5, .kind = 0x83, .name = "Program", .size = 50, .offset = 0x1000 + 70 + 100},
  };
  EXPECT_EQ(layout->banks, expected);
}

TEST(StosLayout, BankKindNames) {
  // The slot matters for kind $81, which is Sprites, Icons or Music in slots 1 to 3 and Data in
  // slot 7. The other names follow from the kind, and $05, $00 and $FF fall back to Data.
  struct Case {
    std::uint32_t slot;
    std::uint8_t kind;
    std::string_view name;
  } cases[] = {
      {1, 0x81, "Sprites"}, {2, 0x81, "Icons"},   {3, 0x81, "Music"},      {7, 0x81, "Data"},
      {4, 0x05, "Data"},    {5, 0x01, "Work"},    {6, 0x02, "Screen"},     {8, 0x82, "Datascreen"},
      {9, 0x83, "Program"}, {10, 0x84, "Set"},    {15, 0x00, "Data"},      {11, 0xFF, "Data"},
  };
  for (const auto& c : cases) {
    StosText text;
    // The size needs more than 16 bits, so a reader that took only its low word would return
    // 0x3456.
    text.bank(c.slot, c.kind, 0x123456);
    const auto layout = text.layout();
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(layout->banks.size(), 1u);
    EXPECT_EQ(layout->banks[0].name, c.name) << c.slot << " " << int{c.kind};
    EXPECT_EQ(layout->banks[0].index, c.slot);
    EXPECT_EQ(layout->banks[0].size, 0x123456u);
  }
}

TEST(StosLayout, BankOffsetsSaturateInsteadOfWrapping) {
  StosText text;
  // The tail offset is at its maximum so that this bank area is accepted. Bank 1 starts at
  // 0xFFFFFFE6 and bank 2 at 0xFFFFFFF6; adding 0xFFFFFF then passes 2^32, so bank 3 is held at
  // 0xFFFFFFFF but still listed.
  text.put32(2, 0xFFFFFFFF).put32(6, 0xFFFFFFA0).bank(1, 0x01, 0x10).bank(2, 0x01, 0xFFFFFF).bank(3, 0x01, 4);
  const auto layout = text.layout();
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->banks.size(), 3u);
  EXPECT_EQ(layout->banks[0].offset, 0xFFFFFFA0u + 70);
  EXPECT_EQ(layout->banks[1].offset, 0xFFFFFFA0u + 70 + 0x10);
  EXPECT_EQ(layout->banks[2].offset, 0xFFFFFFFFu);  // the sum passed 2^32
  EXPECT_EQ(layout->variable_base_offset, 0xFFFFFFA0u + 68);
  EXPECT_EQ(layout->tail_offset_68, 0xFFFFFFFFu);

  StosText past;
  past.put32(2, 0xFFFFFFFF).put32(6, 0xFFFFFFF0).bank(1, 0x01, 8);
  ASSERT_TRUE(past.layout().has_value());
  EXPECT_EQ(past.layout()->banks.at(0).offset, 0xFFFFFFFFu);  // bank area + 70 already past
  EXPECT_EQ(past.layout()->variable_base_offset, 0xFFFFFFFFu);
}

TEST(StosLayout, EveryFieldComesFromItsIndex) {
  StosText text;
  text.put32(2, 0x9000).put32(6, 0x8000);
  // Distinct values for every field: index * 16 + 1.
  const std::size_t fields[] = {134, 138, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190, 402, 406, 410, 414};
  // Since each long holds a value derived from its own index, such as 134 * 16 + 1 = 2145, a field
  // read from the wrong place shows up as a mismatch.
  for (const std::size_t f : fields) text.put32(f, static_cast<std::uint32_t>(f * 16 + 1));
  // Slots 0, 5, 10, 15, 20 and 25 are left zero. They must keep their places in the array, because
  // the position is what gives a slot its letter.
  for (std::uint32_t k = 0; k < 26; ++k) text.put32(194 + 4 * k, k % 5 == 0 ? 0 : 0x100 + k);
  const auto layout = text.layout();
  ASSERT_TRUE(layout.has_value());
  const auto at = [](std::size_t index) { return static_cast<std::uint32_t>(index * 16 + 1); };
  EXPECT_EQ(layout->tail_offset, 0x9000u);
  EXPECT_EQ(layout->tail_offset_68, 0x9000u + 68);
  EXPECT_EQ(layout->bank_area_offset, 0x8000u);
  EXPECT_EQ(layout->variable_base_offset, 0x8000u + 68);
  EXPECT_EQ(layout->long_134, at(134));
  EXPECT_EQ(layout->long_138, at(138));
  EXPECT_EQ(layout->string_pool_offset, at(146));
  EXPECT_EQ(layout->reloc_table_offset, at(150));
  EXPECT_EQ(layout->long_154, at(154));
  EXPECT_EQ(layout->error_handler_offset, at(158));
  EXPECT_EQ(layout->line_table_offset, at(162));
  EXPECT_EQ(layout->var_table_offset, at(166));
  EXPECT_EQ(layout->long_170, at(170));
  EXPECT_EQ(layout->long_174, at(174));
  EXPECT_EQ(layout->window_lib_offset, at(178));
  EXPECT_EQ(layout->sprite_lib_offset, at(182));
  EXPECT_EQ(layout->float_lib_offset, at(186));
  EXPECT_EQ(layout->music_lib_offset, at(190));
  EXPECT_EQ(layout->charset_offsets, (std::array<std::uint32_t, 3>{at(402), at(406), at(410)}));
  EXPECT_EQ(layout->mouse_sprites_offset, at(414));
  ASSERT_EQ(layout->extension_offsets.size(), 26u);
  for (std::uint32_t k = 0; k < 26; ++k) {
    EXPECT_EQ(layout->extension_offsets[k], k % 5 == 0 ? 0 : 0x100 + k) << k;
  }
  // The mode and float use follow from the non-zero window library offset at 178 and float library
  // offset at 186 written above.
  EXPECT_EQ(layout->mode, "gem");
  EXPECT_TRUE(layout->uses_float);
  EXPECT_TRUE(layout->banks.empty());
}

// Float use has two independent sources, a non-zero word at 548 or a float library offset. The
// mode depends on the window library offset alone, so a float library leaves it at "stos".
TEST(StosLayout, ModeAndFloatUse) {
  StosText plain;
  ASSERT_TRUE(plain.layout().has_value());
  EXPECT_EQ(plain.layout()->mode, "stos");
  EXPECT_FALSE(plain.layout()->uses_float);

  StosText float_word;
  float_word.put16(548, 0x0100);
  EXPECT_TRUE(float_word.layout()->uses_float);
  StosText float_word_low;
  // Together with 0x0100 above, this shows that the whole word is tested and not just one of its
  // bytes.
  float_word_low.put16(548, 0x0001);
  EXPECT_TRUE(float_word_low.layout()->uses_float);
  StosText float_library;
  float_library.put32(186, 0x2000);
  EXPECT_TRUE(float_library.layout()->uses_float);
  EXPECT_EQ(float_library.layout()->mode, "stos");
  StosText window;
  // An offset of 2 still lies inside the header, so "gem" does not require a library to be present
  // there.
  window.put32(178, 2);
  EXPECT_EQ(window.layout()->mode, "gem");
}

TEST(StosLayout, ExtensionSlotsPairLettersWithOffsets) {
  StosText text;
  // Slot k is the long at 194 + 4k and has the letter 'A' + k: k = 2 gives C at 202, k = 25 gives
  // Z at 294. Slots holding zero are left out of the result.
  text.put32(194, 0x500).put32(194 + 4 * 2, 0x600).put32(194 + 4 * 25, 0x700);
  const auto layout = text.layout();
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(stos_extension_slots(*layout),
            (std::vector<std::pair<char, std::uint32_t>>{{'A', 0x500}, {'C', 0x600}, {'Z', 0x700}}));
  EXPECT_TRUE(stos_extension_slots(StosProgramLayout{}).empty());
}

// The file name comes from the header slot, and the embedded program only adds the part in
// parentheses. A name that fails the rules therefore loses that part, while the library stays
// listed.
TEST(StosLayout, LibraryNamesFromTheEmbeddedPrograms) {
  struct Case {
    std::string_view embedded;
    std::string_view listed;
  } cases[] = {
      {"WINDOW 1.02", "WINDO102.LIB (WINDOW 1.02)"},
      {"  Win\x01rest", "WINDO102.LIB (Win)"},  // leading blanks trimmed, a control byte ends it
      {"ab", "WINDO102.LIB"},                   // too short
      {"   ab   ", "WINDO102.LIB"},               // too short once trimmed
      {".WINDOW", "WINDO102.LIB"},              // punctuation first
      {"  -WINDOW", "WINDO102.LIB"},
      {"9WINDOW", "WINDO102.LIB (9WINDOW)"},
      {"ABCDEFGHIJKLMNOPQRSTUV", "WINDO102.LIB (ABCDEFGHIJKLMNOP)"},  // 16 bytes at most
  };
  for (const auto& c : cases) {
    StosText text(2000);
    text.library(178, 1000, c.embedded);
    const auto layout = text.layout();
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(stos_library_names(*layout, text.bytes()), std::vector<std::string>{std::string(c.listed)})
        << c.embedded;
  }
}

TEST(StosLayout, LibrariesInTheirFixedOrder) {
  StosText text(3000);
  // Music is written before window, yet window is listed first.
  text.library(190, 2000, "MUSIC");          // music
  text.library(178, 1000, "WINDOWS");        // window
  text.put32(186, 1500);                     // float, no program at its offset
  const auto layout = text.layout();
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(stos_library_names(*layout, text.bytes()),
            (std::vector<std::string>{"WINDO102.LIB (WINDOWS)", "FLOAT102.LIB", "MUSIC101.LIB (MUSIC)"}));
  // The sprite library has the highest offset of the four but takes second place, so the order
  // does not follow the offsets either.
  text.put32(182, 2500);
  EXPECT_EQ(stos_library_names(*text.layout(), text.bytes()).at(1), "SPRIT101.LIB");
}

TEST(StosLayout, LibraryNameStaysInsideTheText) {
  // The name would start at the text's end, the header runs past it, or the
  // offset is so large that L + 34 passes 2^32.
  const std::uint32_t offsets[] = {966, 1000 - 3, 0xFFFFFFF0u};
  // The name starts at offset + 34: 966 gives 1000, the text's end. For 997 the header word would
  // start at 999 and need a byte beyond the text, and 0xFFFFFFF0 + 34 would wrap round to 18.
  for (const std::uint32_t offset : offsets) {
    StosText text(1000);
    text.put32(178, offset);
    // Only 966 passes this test and gets the header word, which leaves the name's position as the
    // reason for its refusal. For the other two the write would fall outside the text.
    if (offset + 4 <= 1000) text.put16(offset + 2, 0x601A);
    EXPECT_EQ(stos_library_names(*text.layout(), text.bytes()), std::vector<std::string>{"WINDO102.LIB"})
        << offset;
  }
  // A name that ends with the text is read up to the text's last byte.
  StosText edge(1000);
  // The name starts at 963 + 34 = 997, so its three letters fill 997 to 999.
  edge.library(178, 1000 - 37, "WIN");
  EXPECT_EQ(stos_library_names(*edge.layout(), edge.bytes()), std::vector<std::string>{"WINDO102.LIB (WIN)"});
}

TEST(StosLayout, TextSegmentOfAGemdosFile) {
  std::vector<std::uint8_t> file(28 + 10, 0xAA);
  // The text size is a big-endian long at offset 2 of the header, so its low byte is at 5.
  file[2] = 0, file[3] = 0, file[4] = 0, file[5] = 6;  // text size 6
  const auto text = stos_text_segment(file);
  // The segment is a view into the file's own bytes, not a copy, so it must not outlive the
  // vector.
  EXPECT_EQ(text.data(), file.data() + 28);
  EXPECT_EQ(text.size(), 6u);
  file[5] = 200;  // larger than the file holds
  EXPECT_EQ(stos_text_segment(file).size(), 10u);
  EXPECT_TRUE(stos_text_segment(std::vector<std::uint8_t>(27, 0)).empty());
  // The size field reads 0xFFFFFFFF here, but nothing follows the 28-byte header, so clipping
  // leaves an empty segment.
  EXPECT_TRUE(stos_text_segment(std::vector<std::uint8_t>(28, 0xFF)).empty());
}

}  // namespace
}  // namespace zuviz
