/*
 * Checks the text pieces a report table is made of: padded cells, character counts, frame lines
 * and grouped numbers. Widths are counted in characters rather than bytes, and a frame line adds
 * two to each column width for the spaces around a cell. One test puts cells and rule together to
 * show that the two conventions agree.
 */
#include "report/table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zuviz {
namespace {

struct PadCase {
  std::string text;
  std::size_t width;
  bool right;
  std::string expected;
};

// The width is a minimum: "longer text" at width 4 comes back whole, so a caller has to size the
// column from its longest cell.
TEST(TableCells, PadsByCharactersAndNeverCuts) {
  const std::vector<PadCase> cases = {
      {"entry", 5, false, "entry"},
      {"entry", 8, false, "entry   "},
      {"value", 10, true, "     value"},
      {"", 3, true, "   "},
      {"longer text", 4, false, "longer text"},
      {"longer text", 4, true, "longer text"},
      // Three characters, seven bytes: padding follows the character count.
      {"a\u2014\u00D7", 5, false, "a\u2014\u00D7  "},
      {"\u2014", 1, true, "\u2014"},
      {"\u2014", 3, true, "  \u2014"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_padded_cell(c.text, c.width, c.right), c.expected)
        << "text=" << c.text << " width=" << c.width << " right=" << c.right;
  }
}

TEST(TableCells, CountsScalarValuesNotBytes) {
  EXPECT_EQ(display_char_count(""), 0u);
  EXPECT_EQ(display_char_count("0x00010000"), 10u);
  // Ten characters in thirteen bytes, since the multiplication sign takes two bytes in UTF-8 and
  // the dash three.
  EXPECT_EQ(display_char_count("3 \u00D7 4 \u2014 ok"), 10u);
  EXPECT_EQ(display_char_count("\U0001F600"), 1u);
}

struct RuleCase {
  const char* name;
  std::vector<std::size_t> widths;
  bool unicode;
  std::string expected;
};

TEST(TableRule, BuildsFrameLines) {
  // Widths 5 and 10 give runs of 7 and 12 fill characters. A column of width 0 still gets its two,
  // and no columns at all leave a single "+".
  const std::vector<RuleCase> cases = {
      {"no columns", {}, false, "+"},
      {"one empty column", {0}, false, "+--+"},
      {"field/value header", {5, 10}, false, "+-------+------------+"},
      {"unicode top", {1, 2}, true, "\u250C\u2500\u2500\u2500\u252C\u2500\u2500\u2500\u2500\u2510"},
  };
  for (const auto& c : cases) {
    const std::string rule =
        c.unicode ? build_table_rule("\u250C", "\u252C", "\u2510", "\u2500", c.widths)
                  : build_table_rule("+", "+", "+", "-", c.widths);
    EXPECT_EQ(rule, c.expected) << c.name;
  }
}

TEST(TableRule, FramesTheCellsItPads) {
  // The ASCII form of a two-column table: each row is "|", then per cell a
  // space, the padded cell, a space and "|"; the rule must line up with it.
  const std::vector<std::size_t> widths = {5, 10};
  const std::string header =
      "| " + write_padded_cell("field", 5, false) + " | " + write_padded_cell("value", 10, true) + " |";
  const std::string row = "| " + write_padded_cell("entry", 5, false) + " | " +
                          write_padded_cell("0x00010000", 10, true) + " |";
  const std::string rule = build_table_rule("+", "+", "+", "-", widths);
  EXPECT_EQ(header, "| field |      value |");
  EXPECT_EQ(row, "| entry | 0x00010000 |");
  // Comparing byte sizes is enough as both lines are ASCII: 1 + 7 + 1 + 12 + 1 = 22.
  EXPECT_EQ(rule.size(), header.size());
}

TEST(TableNumbers, GroupsDigitsInThrees) {
  // The values sit on both sides of the first comma, 999 and 1000, and end with the largest 64-bit
  // number, whose leading group has two digits.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0"},
      {7, "7"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {737280, "737,280"},
      {1234567, "1,234,567"},
      {1474560, "1,474,560"},
      {18446744073709551615ULL, "18,446,744,073,709,551,615"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(format_grouped_decimal(value), expected) << value;
  }
}

}  // namespace
}  // namespace zuviz
