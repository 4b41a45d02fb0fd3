// A rebuilt program keeps its relocations: the original's table read back,
// the listing's found by linking it twice, and the two compared.
#include <gtest/gtest.h>

#include <string>

#include <vq/testing/support.hpp>

#include "reassembly.hpp"

namespace zuviz::roundtrip {
namespace {

// A GEMDOS program of `image_size` zero bytes of TEXT, `symbols` bytes of
// symbol table and `table` as its relocation table.
Bytes program_file(std::uint32_t image_size, std::uint32_t symbols, const Bytes& table,
                   std::uint16_t absflag = 0) {
  Bytes file(28 + image_size + symbols, 0);
  file[0] = 0x60;
  file[1] = 0x1A;
  file[2] = static_cast<std::uint8_t>(image_size >> 24);
  file[3] = static_cast<std::uint8_t>(image_size >> 16);
  file[4] = static_cast<std::uint8_t>(image_size >> 8);
  file[5] = static_cast<std::uint8_t>(image_size);
  file[17] = static_cast<std::uint8_t>(symbols);
  file[26] = static_cast<std::uint8_t>(absflag >> 8);
  file[27] = static_cast<std::uint8_t>(absflag);
  file.insert(file.end(), table.begin(), table.end());
  return file;
}

TEST(RoundTripRelocations, ReadsTheProgramsTable) {
  struct Case {
    const char* name;
    Bytes file;
    std::expected<Relocations, std::string> expected;
  };
  const Case cases[] = {
      {"none", program_file(16, 0, {0, 0, 0, 0}), Relocations{}},
      {"steps and a long skip", program_file(600, 14, {0, 0, 0, 2, 4, 1, 1, 10, 0}),
       Relocations{2, 6, 6 + 254 + 254 + 10}},
      {"header says none, no table", program_file(16, 0, {}, 1), Relocations{}},
      {"table missing", program_file(16, 0, {0, 0}),
       std::unexpected<std::string>("relocation table missing")},
      {"table not ended", program_file(16, 0, {0, 0, 0, 2, 4, 2}),
       std::unexpected<std::string>("relocation table not ended")},
      {"past the image", program_file(16, 0, {0, 0, 0, 8, 10, 0}),
       std::unexpected<std::string>("relocation at offset 18 outside TEXT and DATA")},
  };
  for (const auto& c : cases) EXPECT_EQ(gemdos_relocations(c.file), c.expected) << c.name;

  Bytes short_file = program_file(16, 0, {0, 0, 0, 0});
  short_file[17] = 40;  // a symbol table longer than the file
  EXPECT_EQ(gemdos_relocations(short_file),
            std::unexpected<std::string>("segments run past the end of the file"));
}

TEST(RoundTripRelocations, ComparesOffsetsBothWays) {
  const auto check = compare_relocations({2, 8, 20, 40}, {2, 20, 24, 40});
  EXPECT_EQ(check.original, 4u);
  EXPECT_EQ(check.kept, 3u);
  EXPECT_EQ(check.lost, (Relocations{8}));
  EXPECT_EQ(check.added, (Relocations{24}));
  EXPECT_FALSE(check.exact());
  EXPECT_TRUE(compare_relocations({2, 8}, {2, 8}).exact());
}

// A program built by GNU as, then "listed" by hand: once faithfully, once
// with a label reference written as the number it stood for.
TEST(RoundTripRelocations, ListingThatLosesALabelLosesItsRelocation) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const std::string source =
      "        SECTION TEXT\n"
      "main:   lea     text,a0\n"          // relocation at 2
      "        move.l  #main,d0\n"         // at 8
      "        moveq   #0,d1\n"
      "        rts\n"
      "        SECTION DATA\n"
      "text:   dc.b    'abc',0\n"
      "        dc.l    main,$12345678,text\n";  // at 20 and 28
  const auto program = build_gemdos_program(source);
  ASSERT_TRUE(program) << program.error();
  const auto table = gemdos_relocations(*program);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(*table, (Relocations{2, 8, 20, 28}));

  const auto same = compare_program_relocations(*program, prefilter_listing(source));
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(same->exact());
  EXPECT_EQ(same->kept, 4u);

  // The number is one GNU as would write as MOVEQ: the line is the
  // instruction's words, as a listing writes such a form.
  std::string numbered = source;
  numbered.replace(numbered.find("move.l  #main,d0"), 16, "dc.w    $203C,$0000,$0000 ; move.l #0,d0");
  const auto lost = compare_program_relocations(*program, prefilter_listing(numbered));
  ASSERT_TRUE(lost) << lost.error();
  EXPECT_EQ(lost->original, 4u);
  EXPECT_EQ(lost->kept, 3u);
  EXPECT_EQ(lost->lost, (Relocations{8}));
  EXPECT_TRUE(lost->added.empty());

  EXPECT_FALSE(compare_program_relocations(*program, prefilter_listing("  bogus  d0\n")));
}

}  // namespace
}  // namespace zuviz::roundtrip
