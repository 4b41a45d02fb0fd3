/*
 * Checks how listing lines are laid out and what the builder records beside the text. Lines go
 * into a DspListingBuilder, either directly or through emit_dsp_line, which may put a label line
 * first; finish then yields the text with the kind of each line and, if asked for, its address.
 * The blank-line helpers depend on what was written before them, so the order of calls decides the
 * result.
 */
#include "vq/dsp_dis/layout.hpp"

#include <gtest/gtest.h>

namespace vq::dsp_dis {
namespace {

TEST(DspLayout, CommentsStartAtColumnSixtyOrTwoSpacesLater) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // A line of width 59 needs one space to reach column 60; at 60 or beyond, two spaces keep the
  // comment apart from the code. "abcde" and a tab reach 8, X makes 9, and 51 spaces fill the
  // rest.
  const Case cases[] = {
      {std::string(59, 'x'), std::string(59, 'x') + " ; c"},
      {std::string(60, 'x'), std::string(60, 'x') + "  ; c"},
      {std::string(70, 'x'), std::string(70, 'x') + "  ; c"},
      {"\tNOP", "\tNOP" + std::string(53, ' ') + "; c"},      // the tab counts 4
      {"abcde\tX", "abcde\tX" + std::string(51, ' ') + "; c"},  // a tab at 5 moves to 8
      {"", std::string(60, ' ') + "; c"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9" + std::string(57, ' ') + "; c"},  // characters, not bytes
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    append_comment(line, "c");
    EXPECT_EQ(line, c.expected) << c.line;
  }
  EXPECT_EQ(dsp_display_width("\t\t"), 8u);
  // The tab after abc moves from 3 to 4, x makes 5, and the last tab moves on to 8.
  EXPECT_EQ(dsp_display_width("abc\tx\t"), 8u);
}

TEST(DspLayout, BlankLinesAreNeverDoubledNorWrittenFirst) {
  DspListingBuilder out(true);
  ensure_blank_line(out);
  ensure_blank_line_after_code(out);
  EXPECT_EQ(out.text(), "");
  out.end_line("\torg p:$0", DspLineKind::CodeOrigin);
  ensure_blank_line_after_code(out);  // not after an org line
  EXPECT_EQ(out.text(), "\torg p:$0\n");
  ensure_blank_line(out);  // the simple form does write one
  EXPECT_EQ(out.text(), "\torg p:$0\n\n");
  ensure_blank_line(out);
  ensure_blank_line_after_code(out);
  EXPECT_EQ(out.text(), "\torg p:$0\n\n");
  // Address 0 is a real address, and the list below must show it as 0 and not as an empty entry.
  out.end_line("\tRTS", DspLineKind::Body, 0);
  ensure_blank_line_after_code(out);
  const DspListing listing = std::move(out).finish();
  EXPECT_EQ(listing.text, "\torg p:$0\n\n\tRTS\n\n");
  EXPECT_EQ(listing.line_addresses,
            (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt, 0u, std::nullopt}));
}

TEST(DspLayout, LabelLinesCarryNoAddress) {
  const std::map<std::uint32_t, std::string> labels = {{0x42, "L_p0042"}};
  DspListingBuilder out(true);
  emit_dsp_line(out, labels, 0x41, "NOP", std::nullopt, std::nullopt, false);
  // The loop note goes on the label line and the remark on the instruction line. With the last
  // argument true, a blank line stands between the two.
  emit_dsp_line(out, labels, 0x42, "RTS", "return", "end of DO loop from P:$0040", true);
  const DspListing listing = std::move(out).finish();
  EXPECT_EQ(listing.text, "\tNOP\nL_p0042:" + std::string(52, ' ') + "; end of DO loop from P:$0040\n\n\tRTS" +
                              std::string(53, ' ') + "; return\n");
  EXPECT_EQ(listing.line_addresses,
            (std::vector<std::optional<std::uint32_t>>{0x41u, std::nullopt, std::nullopt, 0x42u}));
  EXPECT_EQ(listing.line_kinds, (std::vector<DspLineKind>{DspLineKind::Body, DspLineKind::NotedLabel,
                                                          DspLineKind::Blank, DspLineKind::Body}));
  EXPECT_EQ(dsp_line_body(listing, 3), "RTS" + std::string(53, ' ') + "; return");
}

TEST(DspLayout, LabelNamesComeWithoutTheSyntaxColon) {
  // The label line ends in a colon in the default syntax and has none in A56, yet the name read
  // back must be the same for both.
  for (const auto syntax : {dsp56k::DspSyntax::Default, dsp56k::DspSyntax::A56}) {
    DspListingBuilder out(false, syntax);
    emit_dsp_line(out, {{1, "loop"}}, 1, "NOP", std::nullopt, std::nullopt, false);
    const DspListing listing = std::move(out).finish();
    EXPECT_EQ(listing.line_kinds.front(), DspLineKind::Label);
    EXPECT_EQ(dsp_label_name(listing, 0), "loop");
  }
}

TEST(DspLayout, WithoutRecordingThereIsNoAddressList) {
  // The false switches off address recording only; the text is written as usual.
  DspListingBuilder out(false);
  emit_dsp_line(out, {}, 1, "NOP", std::nullopt, std::nullopt, false);
  const DspListing listing = std::move(out).finish();
  EXPECT_EQ(listing.text, "\tNOP\n");
  EXPECT_TRUE(listing.line_addresses.empty());
}

TEST(DspLayout, InlineRemarkSplitsAtTheFirstMark) {
  const InlineComment c = split_inline_comment("DC $000005  ; illegal  ; more");
  EXPECT_EQ(c.code, "DC $000005");
  EXPECT_EQ(c.comment, "illegal  ; more");
  // One space before the semicolon is not a mark: the split needs two, so this text stays whole
  // and has no comment.
  EXPECT_EQ(split_inline_comment("MOVE X0,A ; x").comment, std::nullopt);
  EXPECT_EQ(split_inline_comment("NOP").code, "NOP");
}

}  // namespace
}  // namespace vq::dsp_dis
