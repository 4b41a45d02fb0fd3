// The user's --comment texts on the lines of a finished listing, and what
// the finishing steps make of them with and without --annotate-offsets.
#include "annotate/user_comments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "pipeline/finishing.hpp"
#include "tracked_listing.hpp"

namespace zuviz {
namespace {

using Entries = std::vector<std::optional<std::uint32_t>>;
using Addresses = std::vector<std::uint32_t>;

using testing::Line;
using testing::tracked;

// The option name and the 0 are the same for every comment made here, so cases vary only in
// address and text.
UserComment comment(std::uint32_t address, const char* text) {
  return UserComment{text, "--comment", 0, address};
}

// Spaces that bring a line of `width` columns to the comment column.
std::string pad(std::size_t width) { return std::string(42 - width, ' '); }

// Each case applies its comments to a fresh copy of one listing and expects exactly one line to
// differ; all other lines, and the address kept for each line, must stay as they were.
TEST(UserComments, PlacedOnTheLineOfTheirAddress) {
  // A program whose TEXT starts at $10000.
  const auto body = [] {
    // Nine lines, counted from 0. The directive and the label carry no address, so no comment can
    // land on them, and the last two lines share $1001A to show which of them is chosen.
    return tracked({{"    .text\n", std::nullopt},
                    {"    nop\n", 0x10},
                    {"START:\n", std::nullopt},
                    {"    move.w    d0,d1\n", 0x10010},
                    {"    dc.b    \"a;b\",0\n", 0x10012},
                    {"    trap    #1 ; Pterm0\n", 0x10016},
                    {"    rts ; $00010018 |\n", 0x10018},
                    {"    dc.w    $4E75\n", 0x1001A},
                    {"    dc.w    $4E75\n", 0x1001A}});
  };
  struct Case {
    const char* what;
    std::vector<UserComment> comments;
    std::size_t line;  // the one line that changes
    std::string expected;
  };
  // pad() takes the width of the code before it: "    move.w    d0,d1" is 19 columns, so 42 - 19 =
  // 23 blanks follow and the semicolon stands at column 42, counted from 0. A changed literal
  // needs its width changed too, and the width must not pass 42, because the unsigned subtraction
  // would wrap. In the offset case $12 matches no line itself, but $10000 + $12 = $10012 does. The
  // three bytes EF BF BD are U+FFFD in UTF-8, which takes the place of the line break.
  const Case cases[] = {
      {"a line without a comment: at the comment column",
       {comment(0x10010, "copy")},
       3,
       "    move.w    d0,d1" + pad(19) + "; copy\n"},
      {"two comments for one address are joined",
       {comment(0x10010, "one"), comment(0x10010, "two")},
       3,
       "    move.w    d0,d1" + pad(19) + "; one \u00B7 two\n"},
      {"a \";\" inside quotes is no comment",
       {comment(0x10012, "text")},
       4,
       "    dc.b    \"a;b\",0" + pad(19) + "; text\n"},
      {"a line with a comment gets a bar and the text",
       {comment(0x10016, "quit")},
       5,
       "    trap    #1 ; Pterm0 | quit\n"},
      {"a comment that ends in a bar gets a blank and the text",
       {comment(0x10018, "back")},
       6,
       "    rts ; $00010018 | back\n"},
      {"only the first line of an address takes the comment",
       {comment(0x1001A, "word")},
       7,
       "    dc.w    $4E75" + pad(17) + "; word\n"},
      {"an offset lands on TEXT start plus the offset",
       {comment(0x12, "text as offset")},
       4,
       "    dc.b    \"a;b\",0" + pad(19) + "; text as offset\n"},
      {"a line break in the text cannot split the line",
       {comment(0x10010, "two\nlines")},
       3,
       "    move.w    d0,d1" + pad(19) + "; two\xEF\xBF\xBDlines\n"},
  };
  for (const Case& c : cases) {
    const ListingWriter before = body();
    UserCommentedListing out = apply_user_comments(body(), c.comments, 0x10000);
    ListingWriter expected = body();
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Splits the text into lines that keep their newline, so joining them again gives the same
    // text. This needs a newline at the end of the last line: without one, npos + 1 would wrap to
    // 0 and the loop would start over.
    while (pos < expected.text.size()) {
      const std::size_t nl = expected.text.find('\n', pos);
      lines.push_back(expected.text.substr(pos, nl + 1 - pos));
      pos = nl + 1;
    }
    // The index counts lines without an address too: 3 is the move.w, after .text, nop and START.
    // An index past the end throws instead of writing outside the vector.
    lines.at(c.line) = c.expected;
    std::string joined;
    for (const auto& l : lines) joined += l;
    EXPECT_EQ(out.listing.text, joined) << c.what;
    EXPECT_EQ(out.listing.line_addresses, before.line_addresses) << c.what;
    // The addresses that have a line, whether or not a comment landed there: $1001A appears once
    // for its two lines, and lines without an address add nothing.
    EXPECT_EQ(out.listed_addresses, (Addresses{0x10, 0x10010, 0x10012, 0x10016, 0x10018, 0x1001A}))
        << c.what;
  }
}

// A comment's number is tried both as an absolute address and as an offset from TEXT start. With
// TEXT at $10000, $10 therefore matches the line at $10 and the line at $10000 + $10 = $10010.
TEST(UserComments, OffsetsAndAddressesWithoutLines) {
  struct Case {
    const char* what;
    std::uint32_t text_start;
    UserComment comment;
    std::string expected;
  };
  const std::string low = "    nop\n";
  const std::string high = "    rts\n";
  // `line` comes without its newline, and `width` must be its length: 7 for both instructions.
  const auto commented = [](const char* line, std::size_t width, const char* text) {
    return std::string(line) + pad(width) + "; " + text + "\n";
  };
  const Case cases[] = {
      {"an offset lands on both lines", 0x10000, comment(0x10, "here"),
       commented("    nop", 7, "here") + commented("    rts", 7, "here")},
      {"an absolute address only on its own line", 0x10000, comment(0x10010, "there"),
       low + commented("    rts", 7, "there")},
      {"an address with no line is dropped", 0x10000, comment(0x14, "lost"), low + high},
      // $20010 above a TEXT at $FFFF0000 would wrap round to $10010.
      {"TEXT start plus the offset never wraps", 0xFFFF0000, comment(0x20010, "far"), low + high},
  };
  for (const Case& c : cases) {
    const std::vector<UserComment> comments = {c.comment};
    UserCommentedListing out = apply_user_comments(
        tracked({{"    nop\n", 0x10}, {"    rts\n", 0x10010}}), comments, c.text_start);
    EXPECT_EQ(out.listing.text, c.expected) << c.what;
    // Both addresses are reported even when the comment found no line, so a caller can compare the
    // wanted addresses with these to find the dropped ones.
    EXPECT_EQ(out.listed_addresses, (Addresses{0x10, 0x10010})) << c.what;
  }
}

TEST(UserComments, NoCommentLeavesTheListingAlone) {
  const ListingWriter body = tracked({{"    nop\n", 0x10}, {"    rts\n", 0x12}});
  UserCommentedListing out = apply_user_comments(body, {}, 0);
  EXPECT_EQ(out.listing.text, body.text);
  EXPECT_EQ(out.listing.line_addresses, body.line_addresses);
  // With no comments the address list stays empty, although both lines have an address. An empty
  // list therefore does not mean a listing without addresses.
  EXPECT_TRUE(out.listed_addresses.empty());
}

// The finishing steps: the user comment first, then the address field in
// front of it; per-line addresses leave the run only with the offsets.
TEST(UserComments, FinishingPlacesThemBeforeTheOffsets) {
  struct Case {
    const char* what;
    bool offsets;
    std::string expected;
  };
  // The address field takes the comment column and the user text follows its bar. A line without a
  // user comment ends in the bare bar, and .text has no address and so gets no field.
  const Case cases[] = {
      {"without offsets", false, "    .text\n    nop" + pad(7) + "; first\n    rts\n"},
      {"with offsets", true,
       "    .text\n    nop" + pad(7) + "; $0010 | first\n    rts" + pad(7) + "; $0012 |\n"},
  };
  for (const Case& c : cases) {
    DisOptions o = default_dis_options();
    o.dialect = ListingDialect::Devpac1;  // no processor directives
    const std::vector<UserComment> comments = {comment(0x10, "first")};
    const FinishedListing done = finish_listing(FinishingInputs{
        .listing = tracked({{"    .text\n", std::nullopt}, {"    nop\n", 0x10}, {"    rts\n", 0x12}}),
        .line_indent = "    ",
        .processor = o,
        .comments = comments,
        .text_start = 0,
        .annotate_offsets = c.offsets,
        .offset_width = c.offsets ? std::optional<std::uint8_t>(4) : std::nullopt});
    EXPECT_EQ(done.text, c.expected) << c.what;
    EXPECT_EQ(done.listed_addresses, (Addresses{0x10, 0x12})) << c.what;
    if (c.offsets) {
      // Must be an ASSERT, since the next check dereferences the optional.
      ASSERT_TRUE(done.offset_annotation.has_value()) << c.what;
      // One entry for each line of the listing, in order, with nullopt for the .text line, so that
      // an index into the values is a line index.
      EXPECT_EQ(done.offset_annotation->values, (Entries{std::nullopt, 0x10, 0x12})) << c.what;
    } else {
      EXPECT_FALSE(done.offset_annotation.has_value()) << c.what;
    }
  }
}

}  // namespace
}  // namespace zuviz
