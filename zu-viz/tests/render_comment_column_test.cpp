/*
 * Checks how a comment is joined to a listing line, with the expected strings spelled out to the
 * last space. append_aligned_comment edits the line in place and puts a final newline back behind
 * the comment. The remaining tests cover text that such a comment can hold: notes cut to a number
 * of characters, and cycle counts that are appended to a string the caller already holds.
 */
#include "annotate/render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuviz {
namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }

TEST(CommentColumn, PadsToTheCommentColumn) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The comment starts at column 42. A line of 41 characters needs one space to get there; a line
  // of 42 or more is past the point of padding and gets two spaces instead.
  const std::string w41(41, 'x');
  const std::string w42(42, 'x');
  const Case cases[] = {
      {"", spaces(42) + "; c"},
      {"abc\n", "abc" + spaces(39) + "; c\n"},
      {"a\n\n", "a\n" + spaces(42) + "; c\n"},  // only the last "\n" is set aside
      {"first\nab", "first\nab" + spaces(40) + "; c"},
      {w41, w41 + " ; c"},
      {w42, w42 + "  ; c"},
      {w42 + "yy", w42 + "yy  ; c"},
      // Non-ASCII characters count one column each.
      {"\u00e9\u2026", "\u00e9\u2026" + spaces(40) + "; c"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    append_aligned_comment(text, "c");
    EXPECT_EQ(text, c.expected) << '"' << c.text << '"';
  }
}

TEST(CommentColumn, TabLinesUseTabStopsOfEight) {
  struct Case {
    std::string text;
    std::size_t tabs_added;
  };
  // In the first case the tab reaches 8, MOVE.L ends at 14, the next tab reaches 16 and D0,D1 ends
  // at 21. The comment column for tab lines is 48, and a line already that wide still gets one
  // tab.
  const Case cases[] = {
      {"\tMOVE.L\tD0,D1", 4},               // width 21: to 24, 32, 40, 48
      {"\t" + std::string(33, 'x'), 1},      // width 41
      {"\t" + std::string(34, 'x'), 1},      // width 42
      {"\t" + std::string(39, 'x'), 1},      // width 47
      {"\t" + std::string(40, 'x'), 1},      // width 48: to 56
      // Width 20 in characters, 44 in bytes: still padded to 48.
      {"\t\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026\u2026", 4},
  };
  for (const auto& c : cases) {
    std::string text = c.text + "\n";
    append_aligned_comment(text, "note");
    EXPECT_EQ(text, c.text + std::string(c.tabs_added, '\t') + "; note\n") << c.text;
  }
  std::string line = "\tMOVE.L\tD0,D1";
  append_aligned_comment(line, "x");
  EXPECT_EQ(listing_column_width(line.substr(0, line.find(';'))), 48u);
}

TEST(CommentColumn, CommentTextIsWrittenUnchangedButNeverSplitsTheLine) {
  std::string text = "    nop\n";
  append_aligned_comment(text, "a;\"b\"\t");
  EXPECT_EQ(text, "    nop" + spaces(35) + "; a;\"b\"\t\n");

  // A line break from a user comment would inject a statement into the listing.
  text = "    nop\n";
  append_aligned_comment(text, "x\n    illegal\r");
  // The newline and the carriage return each turn into one space, so the newline and the four
  // spaces after it make the five in front of "illegal".
  EXPECT_EQ(text, "    nop" + spaces(35) + "; x     illegal \n");
}

TEST(CommentNoteLimit, CutsAtFiftySevenCharacters) {
  const std::string n56(56, 'n');
  const std::string n57(57, 'n');
  EXPECT_EQ(limit_note_text(n56), n56);
  // The ellipsis counts as a character: 55 and the ellipsis make 56, the longest note that stays
  // whole.
  EXPECT_EQ(limit_note_text(n57), std::string(55, 'n') + "\u2026");
  EXPECT_EQ(limit_note_text(""), "");

  // Characters, not bytes: 56 two-byte characters stay whole; 60 are cut to 55.
  std::string e56, e60, e55;
  for (int i = 0; i < 56; ++i) e56 += "\u00e9";
  for (int i = 0; i < 60; ++i) e60 += "\u00e9";
  for (int i = 0; i < 55; ++i) e55 += "\u00e9";
  EXPECT_EQ(limit_note_text(e56), e56);
  EXPECT_EQ(limit_note_text(e60), e55 + "\u2026");
}

TEST(CommentCycles, FormatsCountPairAndDetail) {
  struct Case {
    std::uint32_t cycles;
    bool paired;
    std::optional<std::string_view> detail;
    const char* expected;
  };
  // The count is right-aligned in three characters and a longer number simply grows. An empty
  // detail is treated like a missing one, so no space follows the bar.
  const Case cases[] = {
      {8, true, "4+4", "  8 (pair) | 4+4"},
      {12, false, std::nullopt, " 12 |"},
      {12, false, "", " 12 |"},
      {1234, false, "x", "1234 | x"},
  };
  for (const auto& c : cases) {
    std::string out = "pre:";
    format_cycle_comment(out, c.cycles, c.paired, c.detail);
    EXPECT_EQ(out, std::string("pre:") + c.expected);
  }
  std::string unpaired;
  format_cycle_comment(unpaired, 4, std::string_view("2+2"));
  EXPECT_EQ(unpaired, "  4 | 2+2");
}

}  // namespace
}  // namespace zuviz
