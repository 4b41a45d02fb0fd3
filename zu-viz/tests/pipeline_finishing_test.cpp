/*
 * Drives finish_listing and insert_sorted_listing_lines with tiny listings whose lines carry
 * addresses, and compares the exact text that comes out. For the first, a test fills in a Body
 * (options, equate text, extra lines) and then calls finish, which hands the listing over. The
 * second is called directly with texts to place by address, so placement is checked apart from the
 * other finishing steps. Both groups rely on text and line addresses staying in step: an inserted
 * line gets an entry without an address, and the existing lines keep theirs.
 */
#include "pipeline/finishing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "labels/offsets.hpp"
#include "tracked_listing.hpp"
#include "render/dialects.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

using Entries = std::vector<std::optional<std::uint32_t>>;

using testing::Line;
using testing::Pushed;
using testing::tracked;

// A finished body as the stages before the finishing steps leave it: the
// header comments, the section prologue and two instructions.
struct Body {
  DisOptions options = default_dis_options();
  ListingWriter listing;
  std::string equate_text;
  std::vector<ListingInsertion> extra_lines;
  // The dialect has to be set before finish, because it decides which processor directives, if
  // any, are inserted. Without a section line the listing has no place in its middle for the
  // blocks, which then go to the top.
  explicit Body(ListingDialect dialect, bool with_section_line = true) {
    options.dialect = dialect;
    if (with_section_line) {
      listing = tracked({{"; header\n", std::nullopt},
                         {"    .text\n", std::nullopt, Pushed::Section},
                         {"    nop\n", 0x10},
                         {"    rts\n", 0x12}});
    } else {
      listing = tracked({{"; header\n", std::nullopt}, {"    nop\n", 0x10}, {"    rts\n", 0x12}});
    }
  }
  FinishedListing finish() {
    // Moves the listing out, so a Body is good for one finish only; a test that needs the earlier
    // text must copy it first.
    return finish_listing(FinishingInputs{.listing = std::move(listing),
                                          .line_indent = "    ",
                                          .processor = options,
                                          .equate_text = equate_text,
                                          .comments = options.comments,
                                          .extra_lines = extra_lines,
                                          .annotate_offsets = options.annotate_offsets});
  }
};

TEST(ListingFinishing, DirectivesAndEquatesGoBeforeTheSectionLine) {
  struct Case {
    const char* what;
    ListingDialect dialect;
    bool section_line;
    const char* equates;
    // The text without address fields. It must end with the nop and rts lines, since the second
    // half of the loop cuts those off by length and rebuilds them with their addresses.
    const char* expected;
  };
  const Case cases[] = {
      {"both blocks, each set off by an empty line", ListingDialect::VqAsm, true, "FOO EQU $00000010\n",
       "; header\n    .cpu    68000\n\nFOO EQU $00000010\n\n    .text\n    nop\n    rts\n"},
      {"no processor directives in devpac1, equates in the same place", ListingDialect::Devpac1, true,
       "FOO EQU $00000010\n", "; header\nFOO EQU $00000010\n\n    .text\n    nop\n    rts\n"},
      {"devpac2 likewise", ListingDialect::Devpac2, true, "A EQU $00000001\nB EQU $00000002\n",
       "; header\nA EQU $00000001\nB EQU $00000002\n\n    .text\n    nop\n    rts\n"},
      // Each block goes to the top in its turn, so the later one leads.
      {"no section line: both at the very top", ListingDialect::VqAsm, false, "FOO EQU $00000010\n",
       "FOO EQU $00000010\n\n    .cpu    68000\n\n; header\n    nop\n    rts\n"},
      {"an empty equate text inserts nothing", ListingDialect::Devpac3, true, "",
       "; header\n    OPT\tP=68000\n\n    .text\n    nop\n    rts\n"},
  };
  for (const auto& c : cases) {
    Body plain(c.dialect, c.section_line);
    plain.equate_text = c.equates;
    EXPECT_EQ(plain.finish().text, c.expected) << c.what;

    // A second Body with the same inputs, as the first one gave its listing away. Only the offset
    // switch differs, so any further difference in the text comes from that switch.
    Body b(c.dialect, c.section_line);
    b.equate_text = c.equates;
    b.options.annotate_offsets = true;
    const FinishedListing done = b.finish();
    // The two instruction lines gain their address fields, nothing else.
    const std::string expected = c.expected;
    // The two instruction lines are 8 characters each with their newlines, so tail is the expected
    // length less 16: everything before it must come out untouched.
    const std::size_t tail = expected.size() - std::string_view("    nop\n    rts\n").size();
    // An instruction text of 7 characters plus 35 spaces puts the semicolon at column 42, counted
    // from 0.
    EXPECT_EQ(done.text,
              expected.substr(0, tail) + "    nop" + std::string(35, ' ') + "; $00000010 |\n" +
                  "    rts" + std::string(35, ' ') + "; $00000012 |\n")
        << c.what;
    // Inserted lines carry no address; the lines after them keep theirs.
    ASSERT_TRUE(done.offset_annotation.has_value()) << c.what;
    const auto& values = done.offset_annotation->values;
    // One entry per line, inserted and empty lines included. The first case has 8 lines, so $10 is
    // expected at index 6, $12 at index 7 and nothing at 0 to 5.
    ASSERT_EQ(values.size(), count_listing_lines(c.expected)) << c.what;
    EXPECT_EQ(values[values.size() - 2], 0x10u) << c.what;
    EXPECT_EQ(values.back(), 0x12u) << c.what;
    // Written as i + 2 < size because the size is unsigned: size - 2 would wrap round for a list
    // shorter than two.
    for (std::size_t i = 0; i + 2 < values.size(); ++i) EXPECT_FALSE(values[i]) << c.what << i;
  }
}

TEST(ListingFinishing, WithoutViewsCommentsOrOffsetsTheBodyIsUnchanged) {
  // devpac1 writes no directives and there is no equate block: nothing else
  // may touch the text, and no per-line addresses leave the run.
  Body b(ListingDialect::Devpac1);
  // Copied before finish moves the listing away; read afterwards, it would no longer be a
  // dependable reference.
  const std::string before = b.listing.text;
  const FinishedListing done = b.finish();
  EXPECT_EQ(done.text, before);
  EXPECT_FALSE(done.offset_annotation.has_value());
  EXPECT_TRUE(done.listed_addresses.empty());
  EXPECT_TRUE(done.c_view_annotations.empty());
}

TEST(ListingFinishing, CallerLinesGoAfterTheEquateBlockIsPlaced) {
  Body b(ListingDialect::VqAsm);
  b.equate_text = "FOO EQU $00000010\n";
  // Matched by the line's address, not its position: the rts has moved down by the directive and
  // equate blocks, yet $12 still finds it.
  b.extra_lines = {{0x12, "; before rts\n", std::nullopt}};
  EXPECT_EQ(b.finish().text,
            "; header\n    .cpu    68000\n\nFOO EQU $00000010\n\n    .text\n    nop\n"
            "; before rts\n    rts\n");
}

TEST(SortedListingLines, PlacesTextsByTheAddressesOfTheLines) {
  // Lines at $1000 and $1004 with a label line between them.
  const auto body = [] {
    // The label line has no address and so never stops a search. A text meant for $1002 passes it
    // and lands between L1 and the rts at $1004.
    return tracked({{"    .text\n", std::nullopt},
                    {"    nop\n", 0x1000},
                    {"L1:\n", std::nullopt},
                    {"    rts\n", 0x1004}});
  };
  struct Case {
    const char* what;
    // An entry holds the address, the text used when a line has exactly that address, and the text
    // used when only a later line or the end is left; nullopt there drops the entry.
    std::vector<ListingInsertion> pending;
    const char* expected;
    Entries entries;
  };
  // In the ordering case $1001 has no line of its own, so its later text D1 goes before the rts at
  // $1004. D2 and D3 match $1004 exactly and follow, as $1001 sorts before $1004 and equal
  // addresses keep their list order.
  const Case cases[] = {
      {"exact address takes the text",
       {{0x1000, "A\n", "a\n"}},
       "    .text\nA\n    nop\nL1:\n    rts\n",
       {std::nullopt, std::nullopt, 0x1000, std::nullopt, 0x1004}},
      {"no line at the address: the later text before the next line",
       {{0x1002, "B\n", "b\n"}},
       "    .text\n    nop\nL1:\nb\n    rts\n",
       {std::nullopt, 0x1000, std::nullopt, std::nullopt, 0x1004}},
      {"no later text: dropped", {{0x1002, "B\n", std::nullopt}},
       "    .text\n    nop\nL1:\n    rts\n",
       {std::nullopt, 0x1000, std::nullopt, 0x1004}},
      {"beyond the last line: after it",
       {{0x2000, "C\n", "c\n"}},
       "    .text\n    nop\nL1:\n    rts\nc\n",
       {std::nullopt, 0x1000, std::nullopt, 0x1004, std::nullopt}},
      {"several beyond the last line: ascending address order there too",
       {{0x3000, "X\n", "c3\n"}, {0x2000, "X\n", "c2\n"}},
       "    .text\n    nop\nL1:\n    rts\nc2\nc3\n",
       {std::nullopt, 0x1000, std::nullopt, 0x1004, std::nullopt, std::nullopt}},
      {"before one line in ascending address order, list order kept for equal ones",
       {{0x1004, "D2\n", std::nullopt}, {0x1001, "x\n", "D1\n"}, {0x1004, "D3\n", std::nullopt}},
       "    .text\n    nop\nL1:\nD1\nD2\nD3\n    rts\n",
       {std::nullopt, 0x1000, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0x1004}},
      {"a text that does not end its line is ended, a block of lines stays whole",
       {{0x1000, "E", std::nullopt}, {0x1004, "F\nG\n", std::nullopt}},
       "    .text\nE\n    nop\nL1:\nF\nG\n    rts\n",
       {std::nullopt, std::nullopt, 0x1000, std::nullopt, std::nullopt, std::nullopt, 0x1004}},
  };
  for (const auto& c : cases) {
    const ListingWriter out = insert_sorted_listing_lines(body(), c.pending);
    EXPECT_EQ(out.text, c.expected) << c.what;
    // The text alone would not show a missing entry, which would shift the addresses of the lines
    // below. A block such as F and G needs two empty entries, not one.
    EXPECT_EQ(out.line_addresses, c.entries) << c.what;
  }
}

TEST(SortedListingLines, FirstLineAtOrAboveFollowsLineOrder) {
  // Line order, not address order, decides: the first line at or above
  // $1002 is the one at $1008, even though a later line renders $1004.
  ListingWriter w = tracked({{"a\n", 0x1000}, {"b\n", 0x1008}, {"c\n", 0x1004}});
  // No line has $1002, so Y is used and not X. A search for the nearest address would have put it
  // before c instead of b.
  const std::vector<ListingInsertion> pending = {{0x1002, "X\n", "Y\n"}};
  EXPECT_EQ(insert_sorted_listing_lines(std::move(w), pending).text, "a\nY\nb\nc\n");
}

// The names the placed texts define reach the listing driver as the names
// of the listing: a label where its text went in at its own line, an equate
// where the later text stood in for it, nothing for a text dropped or one
// that names nothing.
TEST(SortedListingLines, NotesTheNamesOfThePlacedTexts) {
  const ListingWriter body = tracked({{"    nop\n", 0x1000}, {"    rts\n", 0x1004}});
  // The fourth member is the name the text defines. $1002 and $1003 both fall short of the rts at
  // $1004, but only the first has a later text, so INSIDE becomes an equate and DROPPED must
  // appear in neither list.
  const std::vector<ListingInsertion> pending = {
      {0x1000, "AT:\n", "AT EQU $1000\n", "AT"},
      {0x1002, "INSIDE:\n", "INSIDE EQU $1002\n", "INSIDE"},
      {0x1003, "DROPPED:\n", std::nullopt, "DROPPED"},
      {0x2000, "PAST:\n", "PAST EQU $2000\n", "PAST"},
      {0x1004, "; a note\n", std::nullopt, ""},
  };
  ListingDefinitions defined;
  const ListingWriter out = insert_sorted_listing_lines(body, pending, &defined);
  EXPECT_EQ(out.text, "AT:\n    nop\nINSIDE EQU $1002\n; a note\n    rts\nPAST EQU $2000\n");
  std::vector<std::string> labels;
  std::vector<std::string> equates;
  // Both lists are compared whole and in order, so a name filed under the wrong kind or noted for
  // a dropped text fails the test.
  defined.labels.for_each_in_order([&](std::string_view name) { labels.emplace_back(name); });
  defined.equates.for_each_in_order([&](std::string_view name) { equates.emplace_back(name); });
  EXPECT_EQ(labels, (std::vector<std::string>{"AT"}));
  EXPECT_EQ(equates, (std::vector<std::string>{"INSIDE", "PAST"}));
}

TEST(SortedListingLines, NothingChangesWithoutTextsOrAddressTracking) {
  ListingWriter plain;
  push_listing_str(plain, "    nop\n");
  // Address 0 would match the nop of the tracked listing below. The plain listing, written without
  // addresses, gives it nothing to match, and the text is not put at the end either.
  const std::vector<ListingInsertion> pending = {{0, "A\n", "a\n"}};
  EXPECT_EQ(insert_sorted_listing_lines(plain, pending).text, "    nop\n");
  const ListingWriter body = tracked({{"    nop\n", 0}});
  const ListingWriter same = insert_sorted_listing_lines(body, {});
  EXPECT_EQ(same.text, body.text);
  EXPECT_EQ(same.line_addresses, body.line_addresses);
}

}  // namespace
}  // namespace zuviz
