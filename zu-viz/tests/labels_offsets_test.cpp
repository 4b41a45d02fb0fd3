/*
 * Feeds small listings to annotate_listing_offsets and compares the whole annotated text. Table
 * holds one optional address per text line, in step with the lines; an addressed line gets its
 * address less the base as a hex field at the head of its comment. Besides the text, the result
 * carries the offsets, the field width and, for listings that are DSP code as a whole, the memory
 * spaces of the lines. The last test calls the line classifiers and the field formatter directly.
 */
#include "labels/offsets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {
namespace {

using Table = std::vector<std::optional<std::uint32_t>>;

// The width is a minimum, so a line that already reaches the column comes back without a blank
// added.
std::string pad_to(std::string_view line, std::size_t column) {
  return fmt::format("{:<{}}", line, column);
}

TEST(OffsetAnnotation, CommentsOfAddressedLinesStartWithTheField) {
  struct Case {
    const char* what;
    std::string line;
    std::optional<std::uint32_t> address;
    unsigned width;
    std::string expected;
  };
  const Case cases[] = {
      {"a comment after a blank", "    move.l  d0,d1 ; copy", 0x10024, 6, "    move.l  d0,d1 ; $000024 | copy"},
      {"a comment without a blank", "    move.l  d0,d1 ;copy", 0x10024, 6, "    move.l  d0,d1 ; $000024 | copy"},
      {"a lone semicolon", "    nop ;", 0x10000, 4, "    nop ; $0000 |"},
      {"no comment: the field at the comment column", "    move.l  d0,d1", 0x10024, 6,
       pad_to("    move.l  d0,d1", 42) + "; $000024 |"},
      {"a tab line is padded with tabs", "\tnop", 0x10002, 4, "\tnop\t\t\t\t\t; $0002 |"},
      {"a semicolon in quotes starts no comment", "    dc.b    'a;b'", 0x10010, 4,
       pad_to("    dc.b    'a;b'", 42) + "; $0010 |"},
      {"the comment after a closed quote", "    dc.b    \"x;y\",0 ; text", 0x10010, 4,
       "    dc.b    \"x;y\",0 ; $0010 | text"},
      {"an unclosed quote runs to the end", "    dc.b    'a;b", 0x10010, 4,
       pad_to("    dc.b    'a;b", 42) + "; $0010 |"},
      {"an address below the base wraps", "    nop", 0xFFFE, 8, pad_to("    nop", 42) + "; $FFFFFFFE |"},
      {"a value wider than the field is written whole", "    nop", 0x20000, 2,
       pad_to("    nop", 42) + "; $10000 |"},
      {"a line without address is kept", "    nop ; plain", std::nullopt, 4, "    nop ; plain"},
      {"a continuation comment moves under the field", "        ;     | more", std::nullopt, 4,
       "        ; " + std::string(8, ' ') + "    | more"},
      {"a comment that only looks alike is kept", "        ;    | more", std::nullopt, 4,
       "        ;    | more"},
  };
  for (const auto& c : cases) {
    // The base is 0x10000, so address 0x10024 gives offset 0x24, written with six digits as
    // $000024. The subtraction is done in 32 bits: 0xFFFE lies two below the base and becomes
    // 0xFFFFFFFE.
    const auto out = annotate_listing_offsets(c.line + "\n", Table{c.address}, c.width, 0x10000);
    EXPECT_EQ(out.text, c.expected + "\n") << c.what;
    ASSERT_EQ(out.offsets.size(), 1u) << c.what;
    // The explicit optional gives both arms of the conditional one type; a line without address
    // must report no offset rather than 0.
    EXPECT_EQ(out.offsets[0], c.address ? std::optional<std::uint32_t>(*c.address - 0x10000) : std::nullopt)
        << c.what;
    EXPECT_EQ(out.width, c.width) << c.what;
    EXPECT_FALSE(out.spaces.has_value()) << c.what;
  }
}

TEST(OffsetAnnotation, LineEndingsAndLinesBeyondTheTable) {
  // CR LF becomes LF, a missing last line feed is added, and lines past the
  // end of the table are copied as they are.
  const auto out = annotate_listing_offsets("    nop\r\n; tail\r\n    rts", Table{0x10}, 2, 0);
  // The table has one entry for three lines, so the comment line and the RTS get no field, and the
  // offsets keep the length of the table.
  EXPECT_EQ(out.text, pad_to("    nop", 42) + "; $10 |\n; tail\n    rts\n");
  EXPECT_EQ(out.offsets, Table{0x10});

  // Empty input stays empty: the line feed given to an unfinished last line is not added where
  // there is no line.
  const auto empty = annotate_listing_offsets("", Table{}, 4, 0);
  EXPECT_EQ(empty.text, "");
  EXPECT_TRUE(empty.offsets.empty());
}

TEST(OffsetAnnotation, EmbeddedDspBlocksUseColumnSixtyAndNoSpaceList) {
  const std::string text =
      "    nop\n"
      "    pushcpu dsp56001\n"
      "    org x:$100\n"
      "    dc $000001\n"
      "\tmove\tx0,a\n"
      "    popcpu\n"
      "    PUSHCPU 56001\n"
      "    move x0,a ; keep\n"
      "    popcpu\n"
      "    rts\n";
  // One entry per line of the text above; the pushcpu, org and popcpu lines have none. The DC and
  // the tab line inside the first block are padded to column 60, the RTS after the last popcpu to
  // 42 again.
  const Table table{0x0, std::nullopt, std::nullopt, 0x100, 0x101, std::nullopt, std::nullopt, 0x0, std::nullopt, 0x2};
  const auto out = annotate_listing_offsets(text, table, 4, 0);
  const std::string expected =
      pad_to("    nop", 42) + "; $0000 |\n" +
      "    pushcpu dsp56001\n"
      "    org x:$100\n" +
      pad_to("    dc $000001", 60) + "; $0100 |\n" +
      // A tab goes to the next multiple of 4: "\tmove\tx0,a" is 16 wide.
      "\tmove\tx0,a" + std::string(44, ' ') + "; $0101 |\n" +
      "    popcpu\n"
      "    PUSHCPU 56001\n"
      "    move x0,a ; $0000 | keep\n"
      "    popcpu\n" +
      pad_to("    rts", 42) + "; $0002 |\n";
  EXPECT_EQ(out.text, expected);
  // The org line stands inside a pushcpu block, so it does not make the whole listing a DSP one.
  EXPECT_FALSE(out.spaces.has_value());

  // A line at or past column 60 gets two blanks.
  const std::string wide = "    pushcpu dsp56k,\n    " + std::string(60, 'x') + "\n";
  EXPECT_EQ(annotate_listing_offsets(wide, Table{std::nullopt, 2}, 4, 0).text,
            "    pushcpu dsp56k,\n    " + std::string(60, 'x') + "  ; $0002 |\n");
}

TEST(OffsetAnnotation, DspListingsReportTheSpaceOfEveryAddressedLine) {
  struct Case {
    const char* what;
    std::string first_line;
  };
  const Case cases[] = {
      {"the DSP header", "; DSP56001 program"},
      {"the tool's header naming the DSP", "  ; zu-viz 1.0 -- DSP56001 listing"},
      {"an org line", "    ORG P:$0"},
  };
  for (const auto& c : cases) {
    // Two of the first lines are plain headers with no org, and the MOVE after them still reports
    // space P. After the org y: line the DC reports Y, in upper case although the source has a
    // small letter.
    const std::string text = c.first_line + "\n    move x0,a\n    org y:$0\n    dc $000002\n; note\n";
    const auto out = annotate_listing_offsets(text, Table{std::nullopt, 0x40, std::nullopt, 0x0, std::nullopt}, 4, 0);
    ASSERT_TRUE(out.spaces.has_value()) << c.what;
    const std::vector<std::optional<char>> spaces{std::nullopt, 'P', std::nullopt, 'Y', std::nullopt};
    EXPECT_EQ(*out.spaces, spaces) << c.what;
    EXPECT_NE(out.text.find(pad_to("    move x0,a", 60) + "; $0040 |\n"), std::string::npos) << c.what;
  }
  // The header alone, without the DSP name, makes a 68k listing.
  EXPECT_FALSE(annotate_listing_offsets("; zu-viz disassembly\n    nop\n", Table{std::nullopt, 0}, 4, 0)
                   .spaces.has_value());
}

TEST(OffsetAnnotation, LineClassifiers) {
  // Case and the kind of blank do not matter, and the DSP may follow another CPU in the operand
  // list, but a name after the semicolon is comment and does not count.
  EXPECT_TRUE(is_pushcpu_dsp_line("\tPushCpu\tDSP56K"));
  EXPECT_TRUE(is_pushcpu_dsp_line("    pushcpu 68000, dsp56001,"));
  EXPECT_FALSE(is_pushcpu_dsp_line("    pushcpu 68030"));
  EXPECT_FALSE(is_pushcpu_dsp_line("    pushcpu ; dsp56001"));
  EXPECT_FALSE(is_pushcpu_dsp_line("    nop dsp56001"));

  EXPECT_EQ(org_space_of_line("    org p:$40"), 'P');
  EXPECT_EQ(org_space_of_line("ORG x:$0 ; data"), 'X');
  // Without a space letter and its colon there is no answer, and l: is not one of the accepted
  // spaces either.
  EXPECT_EQ(org_space_of_line("    org $40"), std::nullopt);
  EXPECT_EQ(org_space_of_line("    org l:$40"), std::nullopt);
  EXPECT_EQ(org_space_of_line("    org y"), std::nullopt);

  const auto split = split_line_comment("    dc.b 'a;b' ; c;d");
  ASSERT_TRUE(split.has_value());
  // The split is at the first semicolon outside quotes; that semicolon belongs to neither half,
  // and a later one stays in the comment.
  EXPECT_EQ(split->first, "    dc.b 'a;b' ");
  EXPECT_EQ(split->second, " c;d");
  EXPECT_FALSE(split_line_comment("    dc.b \"a;b\"").has_value());

  // The width is a least number of digits: 0xABC in a field of two keeps its three digits.
  EXPECT_EQ(format_offset_field(6, 0x24), "$000024");
  EXPECT_EQ(format_offset_field(2, 0xABC), "$ABC");
}

}  // namespace
}  // namespace zuviz
