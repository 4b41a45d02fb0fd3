/*
 * Compares whole output strings, so padding, borders and escape codes are checked together. The
 * table tests build their input by hand or from one small two-column table, returned by value so
 * that a test can add rows or a footer without touching another test's copy.
 */
#include "render/table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuviz {
namespace {

TextTable sections_table() {
  TextTable t;
  t.headers = {"Name", "Size"};
  t.right_aligned = {false, true};
  t.rows = {{"text", "12"}, {"bss", "4"}};
  return t;
}

TEST(TextTables, FramesHeaderAndRowsInBothCharacterSets) {
  EXPECT_EQ(render_table(sections_table(), false),
            "+------+------+\n"
            "| Name | Size |\n"
            "+------+------+\n"
            "| text |   12 |\n"
            "| bss  |    4 |\n"
            "+------+------+\n");
  EXPECT_EQ(render_table(sections_table(), true),
            "┌──────┬──────┐\n"
            "│ Name │ Size │\n"
            "├──────┼──────┤\n"
            "│ text │   12 │\n"
            "│ bss  │    4 │\n"
            "└──────┴──────┘\n");
}

TEST(TextTables, WideCellsFootersAndShortRows) {
  TextTable t = sections_table();
  // "data·x" has six characters but seven bytes: the column is six wide.
  t.rows.push_back({"data\u00B7x", "123456"});
  // A row with fewer cells than headers ends at its own last bar, with no blank cell drawn for the
  // missing column.
  t.rows.push_back({"lone"});
  t.footer = std::vector<std::string>{"total", "123472"};
  EXPECT_EQ(render_table(t, false),
            "+--------+--------+\n"
            "| Name   |   Size |\n"
            "+--------+--------+\n"
            "| text   |     12 |\n"
            "| bss    |      4 |\n"
            "| data\u00B7x | 123456 |\n"
            "| lone   |\n"
            "+--------+--------+\n"
            "| total  | 123472 |\n"
            "+--------+--------+\n");
}

TEST(TextTables, OnlyHeaderCellsArePainted) {
  TextTable t;
  t.headers = {"A"};
  t.rows = {{"b"}};
  t.footer = std::vector<std::string>{"c"};
  // The escape codes sit inside the padding and add nothing to the column width: the cell is one
  // character wide, so the border has three dashes.
  EXPECT_EQ(render_table(t, false, true),
            "+---+\n| \x1b[1m\x1b[36mA\x1b[0m |\n+---+\n| b |\n+---+\n| c |\n+---+\n");
  // A style with colour off paints nothing.
  EXPECT_EQ(render_table(t, false, false), render_table(t, false));
}

TEST(TextTables, ViewHeadingsAreSetApartByOneEmptyLine) {
  std::string out;
  push_view_heading(out, false, "Header", "program.prg");
  EXPECT_EQ(out, "Header  \u00B7  program.prg\n");
  // The string already holds a heading, so this call puts an empty line first; the call on the
  // empty string did not.
  push_view_heading(out, true, "Sections", "3");
  EXPECT_EQ(out, "Header  \u00B7  program.prg\n\n\x1b[2mSections  \u00B7  3\x1b[0m\n");
}

}  // namespace
}  // namespace zuviz
