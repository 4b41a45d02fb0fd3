#include "render/comment_align.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "alloc_failure.hpp"

namespace zuviz {
namespace {

std::string pad_to(std::string code, std::size_t column) {
  code.resize(column, ' ');
  return code;
}

// A space-indented statement of exactly `width` characters.
std::string stmt(std::size_t width) { return pad_to("    move.l", width - 2) + "d0"; }

TEST(CommentAlignParse, RecognisesOnlyCommentedStatements) {
  struct Case {
    const char* line;
    bool commented;
  };
  const Case cases[] = {
      {"    nop  ; c\n", true},
      {"    nop  ; c", true},
      {"    nop ; one space", false},
      {"    dc.b \"a  ; b\",0", false},            // inside a string
      {"    dc.b \"x\"  ; after the string", true},
      {"    ; comment only", false},
      {"      ; comment only, deeper", false},
      {"label:  ; c", false},                        // labels start in column 0
      {"\tnop  ; c", false},                         // tab-indented
      {"    nop\t  ; c", false},                     // a tab anywhere
      {"    .text  ; c", false},                     // dot directive
      {"   nop  ; c", false},                        // three spaces
      {"", false},
      {"    ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_comment_line(c.line).has_value(), c.commented) << c.line;
}

TEST(CommentAlignParse, SplitsCodeAndComment) {
  const auto cl = parse_comment_line("    lea     \u2026x(pc),a0    ; \u00e9t\u00e9 \"q\"\n");
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->code, "    lea     \u2026x(pc),a0");
  EXPECT_EQ(cl->comment, "; \u00e9t\u00e9 \"q\"");
  EXPECT_EQ(cl->code_width, 21u);  // characters, not bytes
  EXPECT_EQ(cl->comment_column, 25u);
}

TEST(CommentAlign, RunSharesOneColumn) {
  struct Case {
    const char* name;
    std::size_t width_a, column_a, width_b, column_b;
    std::size_t expected_a, expected_b;
  };
  const Case cases[] = {
      // Two spaces after the longer statement.
      {"tight", 16, 18, 18, 20, 20, 20},
      // Columns already to the right are kept.
      {"kept", 16, 40, 18, 40, 40, 40},
      {"rightmost kept", 16, 30, 18, 44, 44, 44},
      // A column beyond 64 does not count; long statements stop at 64.
      {"long", 10, 12, 70, 72, 64, 72},
      {"far column ignored", 10, 70, 20, 22, 22, 22},
  };
  for (const auto& c : cases) {
    const std::string in = pad_to(stmt(c.width_a), c.column_a) + "; a\n" +
                           pad_to(stmt(c.width_b), c.column_b) + "; b\n";
    const std::string expected = pad_to(stmt(c.width_a), c.expected_a) + "; a\n" +
                                 pad_to(stmt(c.width_b), c.expected_b) + "; b\n";
    EXPECT_EQ(align_listing_comments(in), expected) << c.name;
  }
}

TEST(CommentAlign, LongStatementGetsTwoSpacesOthersPadTo64) {
  const std::string in = stmt(70) + "  ; long\n" + stmt(10) + "  ; short\n";
  const std::string expected = stmt(70) + "  ; long\n" + pad_to(stmt(10), 64) + "; short\n";
  EXPECT_EQ(align_listing_comments(in), expected);
}

TEST(CommentAlign, NonCommentLinesEndARunAndStayUnchanged) {
  const char* breakers[] = {"    ; comment only\n", "label:\n", "\n", "\tnop  ; tab line\n",
                            "    nop\n"};
  for (const char* breaker : breakers) {
    const std::string in = stmt(10) + "  ; a\n" + breaker + stmt(20) + "  ; b\n";
    // Each side is its own run, so neither comment moves.
    EXPECT_EQ(align_listing_comments(in), in) << breaker;
  }
}

TEST(CommentAlign, EachRunKeepsItsOwnColumn) {
  // Runs that open the text, follow one another across one or more lines
  // without a comment, and close it: each is aligned on its own, so a column
  // carried over from a neighbour (either way) shows.
  const std::string in = stmt(10) + "  ; a1\n" + pad_to(stmt(12), 40) + "; a2\n" + "label:\n" +
                         stmt(30) + "  ; b1\n" + stmt(8) + "  ; b2\n" + "    nop\n" + "\n" +
                         stmt(8) + "  ; c1\n" + stmt(6) + "  ; c2";
  const std::string expected = pad_to(stmt(10), 40) + "; a1\n" + pad_to(stmt(12), 40) + "; a2\n" +
                               "label:\n" + stmt(30) + "  ; b1\n" + pad_to(stmt(8), 32) + "; b2\n" +
                               "    nop\n" + "\n" + stmt(8) + "  ; c1\n" + pad_to(stmt(6), 10) + "; c2";
  EXPECT_EQ(align_listing_comments(in), expected);
}

TEST(CommentAlign, RunsAmongLinesWhoseSemicolonIsNoComment) {
  // Lines with a ";" that starts no comment (after a label, inside a string,
  // a comment alone) stand before, between and after the runs; a line with
  // none at all opens the text.
  const std::string in = std::string("    nop\n") + "label: ; x\n" + "    dc.b \"a  ; b\",0\n" +
                         stmt(10) + "  ; a\n" + stmt(14) + "  ; b\n" + "    dc.b \";\"\n" +
                         stmt(6) + "  ; c\n" + "    ; alone\n" + stmt(6) + "  ; d\n" + stmt(9) + "  ; e\n";
  const std::string expected = std::string("    nop\n") + "label: ; x\n" + "    dc.b \"a  ; b\",0\n" +
                               pad_to(stmt(10), 16) + "; a\n" + stmt(14) + "  ; b\n" + "    dc.b \";\"\n" +
                               stmt(6) + "  ; c\n" + "    ; alone\n" + pad_to(stmt(6), 11) + "; d\n" +
                               stmt(9) + "  ; e\n";
  EXPECT_EQ(align_listing_comments(in), expected);
}

TEST(CommentAlign, KeepsAMissingFinalNewline) {
  const std::string in = stmt(10) + "  ; a\n" + stmt(12) + "  ; b";
  const std::string expected = pad_to(stmt(10), 14) + "; a\n" + stmt(12) + "  ; b";
  EXPECT_EQ(align_listing_comments(in), expected);
  EXPECT_EQ(align_listing_comments("label:"), "label:");
  EXPECT_EQ(align_listing_comments(""), "");
}

TEST(CommentAlign, BlanksBeforeTheCommentBecomeSpaces) {
  // Every comment stands on the run's column already; only the blanks that
  // are not spaces change.
  const std::string in = stmt(10) + "\r   ; a\n" + stmt(9) + " \v\f  ; b\n" + stmt(12) + "  ; c\n";
  const std::string expected =
      pad_to(stmt(10), 14) + "; a\n" + pad_to(stmt(9), 14) + "; b\n" + pad_to(stmt(12), 14) + "; c\n";
  EXPECT_EQ(align_listing_comments(in), expected);
  std::string in_place = in;
  align_listing_comments_in_place(in_place);
  EXPECT_EQ(in_place, expected);
}

TEST(CommentAlign, MeasuresCharactersNotBytes) {
  // Both statements are 12 characters wide; the first holds a three-byte one.
  const std::string a = "    dc.b \u2026xx";
  const std::string b = "    dc.b abc";
  const std::string in = a + "  ; a\n" + b + "    ; b\n";
  EXPECT_EQ(align_listing_comments(in), a + "    ; a\n" + b + "    ; b\n");
}

// Listings whose alignment widens gaps, narrows them, or both within one run
// and across runs, so that the text in front of a line has moved either way
// (or not at all) when the line is reached; and listings it leaves alone.
struct InPlaceCase {
  const char* name;
  std::string listing;
};

std::vector<InPlaceCase> in_place_cases() {
  std::vector<InPlaceCase> cases = {
      {"empty", ""},
      {"no comment lines", "label:\n    nop\n\n    dc.b \"a  ; b\",0\n    ; alone\n"},
      {"aligned already", pad_to(stmt(10), 20) + "; a\n" + pad_to(stmt(18), 20) + "; b\n"},
      {"tab lines", "\tnop  ; tab\n" + stmt(10) + "\t  ; tab before\n" + stmt(8) + "  ; a\n" + stmt(12) +
                        "  ; b\n"},
      {"widened", stmt(10) + "  ; a\n" + stmt(20) + "  ; b\n" + "    nop\n" + stmt(6) + "  ; c\n" + stmt(30) +
                      "  ; d\n"},
      {"narrowed from past 64", pad_to(stmt(10), 70) + "; far\n" + pad_to(stmt(12), 30) + "; b\n" + "x:\n" +
                                    pad_to(stmt(8), 90) + "; far\n" + stmt(9) + "  ; c\n"},
      {"statements longer than the column", stmt(70) + "      ; long\n" + stmt(10) + "  ; short\n" + stmt(80) +
                                                "  ; longer\n"},
      // Width 63 under a column of 64: one space before its ";".
      {"pad of one", stmt(63) + "  ; a\n" + stmt(66) + "  ; b\n" + stmt(20) + "  ; c\n"},
      {"narrowed, then widened", pad_to(stmt(10), 100) + "; n1\n" + pad_to(stmt(10), 100) + "; n2\n" +
                                     "    nop\n" + stmt(8) + "  ; w1\n" + stmt(40) + "  ; w2\n" + "y:\n" +
                                     stmt(4) + "  ; w3\n" + stmt(60) + "  ; w4\n"},
      {"widened, then narrowed", stmt(8) + "  ; w1\n" + stmt(40) + "  ; w2\n" + "z:\n" + pad_to(stmt(10), 100) +
                                     "; n1\n" + pad_to(stmt(10), 100) + "; n2\n" + "\n" + stmt(4) + "  ; w3\n" +
                                     stmt(30) + "  ; w4\n"},
      {"both within a run", pad_to(stmt(6), 80) + "; n\n" + stmt(30) + "  ; w\n" + pad_to(stmt(6), 120) +
                                "; n\n" + stmt(44) + "  ; w\n" + pad_to(stmt(6), 67) + "; n\n"},
      {"CRLF line ends", stmt(10) + "  ; a\r\n" + stmt(20) + "  ; b\r\n" + "    nop\r\n" + pad_to(stmt(6), 90) +
                             "; c\r\n" + stmt(7) + "  ; d\r\n"},
      {"blanks other than spaces", stmt(10) + "\r  ; a\n" + stmt(10) + "\v\f  ; b\n" + pad_to(stmt(12), 14) +
                                       "; c\n"},
      {"no final line end", stmt(10) + "  ; a\n" + stmt(12) + "  ; b"},
      {"characters of more than one byte", "    dc.b \u2026xx  ; a\n" + std::string("    dc.b abcdefgh  ; b\n")},
  };
  // Every case after every other, so that runs of each kind meet text that
  // the runs before them moved either way.
  std::string all;
  for (const auto& c : cases) {
    all += c.listing;
    if (!all.empty() && all.back() != '\n') all += '\n';
  }
  cases.push_back({"all of them, twice", all + all});
  return cases;
}

TEST(CommentAlignInPlace, MatchesTheCopyingForm) {
  for (const auto& c : in_place_cases()) {
    std::string in_place = c.listing;
    align_listing_comments_in_place(in_place);
    EXPECT_EQ(in_place, align_listing_comments(c.listing)) << c.name;
  }
}

TEST(CommentAlignInPlace, UsesTheListingsOwnBufferWhenItHasRoom) {
  const std::string in = in_place_cases().back().listing;
  const std::string expected = align_listing_comments(in);
  ASSERT_GT(expected.size(), 0u);
  std::string in_place = in;
  in_place.reserve(2 * expected.size());
  const char* const buffer = in_place.data();
  align_listing_comments_in_place(in_place);
  EXPECT_EQ(in_place, expected);
  EXPECT_EQ(in_place.data(), buffer);
}

TEST(CommentAlignInPlace, AFailedAllocationLeavesTheListingAsItWas) {
  // Gaps narrowed and widened, and more widened than narrowed, so that the
  // text outgrows a buffer fitted to it.
  std::string in = in_place_cases().back().listing;
  for (int i = 0; i < 16; ++i) in += stmt(10) + "  ; a\n" + stmt(20) + "  ; b\n" + "    nop\n";
  const std::string expected = align_listing_comments(in);
  ASSERT_GT(expected.size(), in.size());
  for (std::uint64_t nth = 1;; ++nth) {
    std::string in_place = in;
    in_place.shrink_to_fit();
    bool threw = false;
    bool fired = false;
    {
      const fault_injection::AllocationFailure failure(nth);
      try {
        align_listing_comments_in_place(in_place);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      fired = failure.fired();
    }
    if (!fired) {
      EXPECT_FALSE(threw);
      EXPECT_GT(nth, 1u) << "the alignment made no allocation at all";
      EXPECT_EQ(in_place, expected);
      break;
    }
    ASSERT_TRUE(threw) << "allocation " << nth << " failed unseen";
    EXPECT_EQ(in_place, in) << "failing allocation " << nth;
  }
}

TEST(CommentAlign, CollectKeepsEveryLine) {
  const auto lines = collect_comment_lines("a\n    nop  ; c\nlast");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "a\n");
  EXPECT_FALSE(lines[0].second);
  EXPECT_TRUE(lines[1].second);
  EXPECT_EQ(lines[2].first, "last");
}

}  // namespace
}  // namespace zuviz
