// Small pieces of the text tables that the inspect views draw: padding a
// cell to its column, one horizontal frame line, and grouped counts.
// Widths are counted in characters (Unicode scalar values), so "—" and "×"
// count one each whatever their byte length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zuviz {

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

// Decimal digits with a comma before every group of three from the right:
// 1474560 gives "1,474,560".
std::string format_grouped_decimal(std::uint64_t value);

// Characters of `text` as a table column counts them.
std::size_t display_char_count(std::string_view text);

}  // namespace zuviz
