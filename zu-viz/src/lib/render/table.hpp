// The boxed text tables of the inspect views and the heading line that
// introduces a view, drawn with box-drawing characters or with "+", "-" and
// "|". Widths are counted in characters (Unicode scalar values), so "—" and
// "·" count one each whatever their byte length.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {

struct TextTable {
  std::vector<std::string> headers;  // one per column
  // Per column from the first; a column without an entry is left-aligned.
  std::vector<bool> right_aligned;
  // A row draws only the cells it has, at most one per column.
  std::vector<std::vector<std::string>> rows;
  std::optional<std::vector<std::string>> footer;  // drawn after a separator
};

// The whole table, every line ended by "\n". `colour` is the colour switch
// of the view's display style, when it has one: with it on, the header cells
// are painted bold cyan; body and footer never are.
std::string render_table(const TextTable& table, bool unicode, std::optional<bool> colour = std::nullopt);

// Appends "{title}  ·  {detail}", dimmed when `colour` is on, and "\n"; an
// empty line first unless `out` is empty, so that views are set apart.
void push_view_heading(std::string& out, bool colour, std::string_view title, std::string_view detail);

// `text` padded with spaces to `width` characters, in front when
// `align_right`, behind otherwise. A text of `width` characters or more comes
// back unchanged: a column grows, a cell is never cut.
std::string write_padded_cell(std::string_view text, std::size_t width, bool align_right);

// One frame line without its line end: `left`, then per column the `fill`
// repeated (width + 2) times followed by `junction`, except that `right`
// follows the last column. The frame pieces are texts because the box
// drawing characters take several bytes in UTF-8.
std::string build_table_rule(std::string_view left, std::string_view junction,
                             std::string_view right, std::string_view fill,
                             std::span<const std::size_t> column_widths);

// Characters of `text` as a table column counts them.
std::size_t display_char_count(std::string_view text);

}  // namespace zuviz
