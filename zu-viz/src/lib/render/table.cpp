/*
 * Draws a table in two passes: the first measures headers, rows and footer to fix the column
 * widths, the second writes rules and rows from those widths. The headers set the number of
 * columns. Rules and rows agree only because both allow for one space on either side of a cell.
 */
#include "render/table.hpp"

#include <algorithm>

#include "core/paint_text.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

// The views point into string literals, so a frame can be constant and owns nothing.
struct Frame {
  std::string_view top_left, top_junction, top_right;
  std::string_view mid_left, mid_junction, mid_right;
  std::string_view bottom_left, bottom_junction, bottom_right;
  std::string_view fill, bar;
};

constexpr Frame kUnicodeFrame{"\u250C", "\u252C", "\u2510", "\u251C", "\u253C", "\u2524",
                              "\u2514", "\u2534", "\u2518", "\u2500", "\u2502"};
constexpr Frame kAsciiFrame{"+", "+", "+", "+", "+", "+", "+", "+", "+", "-", "|"};

void push_row(std::string& out, const Frame& f, std::span<const std::string> cells,
              std::span<const std::size_t> widths, const std::vector<bool>& right_aligned,
              std::optional<bool> paint_colour) {
  out.append(f.bar);
  for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
    const bool right = i < right_aligned.size() && right_aligned[i];
    // Padding comes before painting, since any colour codes would be counted as characters and
    // leave the column too narrow.
    std::string cell = write_padded_cell(cells[i], widths[i], right);
    out.push_back(' ');
    out.append(paint_colour ? paint_text(*paint_colour, kBoldCyan, cell) : cell);
    out.push_back(' ');
    out.append(f.bar);
  }
  out.push_back('\n');
}

}  // namespace

std::size_t display_char_count(std::string_view text) { return vq::utf8_char_count(text); }

std::string write_padded_cell(std::string_view text, std::size_t width, bool align_right) {
  const std::size_t count = display_char_count(text);
  std::string out;
  // This test also keeps the unsigned `width - count` below from wrapping round.
  if (count >= width) {
    out.assign(text);
    return out;
  }
  // Bytes of text plus one byte per space: "—" takes three bytes but counts as one character, so
  // at width 4 this reserves 3 + 3 = 6.
  out.reserve(text.size() + (width - count));
  if (align_right) {
    out.append(width - count, ' ');
    out.append(text);
  } else {
    out.append(text);
    out.append(width - count, ' ');
  }
  return out;
}

std::string build_table_rule(std::string_view left, std::string_view junction,
                             std::string_view right, std::string_view fill,
                             std::span<const std::size_t> column_widths) {
  std::string out(left);
  for (std::size_t i = 0; i < column_widths.size(); ++i) {
    // The 2 stands for the spaces `push_row` puts around a cell. Widths 3 and 1 in the ASCII frame
    // give "+-----+---+".
    for (std::size_t k = 0; k < column_widths[i] + 2; ++k) out.append(fill);
    out.append(i + 1 < column_widths.size() ? junction : right);
  }
  return out;
}

std::string render_table(const TextTable& table, bool unicode, std::optional<bool> colour) {
  const Frame& f = unicode ? kUnicodeFrame : kAsciiFrame;
  std::vector<std::size_t> widths;
  widths.reserve(table.headers.size());
  for (const auto& h : table.headers) widths.push_back(display_char_count(h));
  // Cells beyond the last header are skipped here as in `push_row`, so they neither widen a column
  // nor get drawn.
  auto widen = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], display_char_count(row[i]));
    }
  };
  for (const auto& row : table.rows) widen(row);
  if (table.footer) widen(*table.footer);

  std::string out;
  out.reserve(256);
  const std::string separator = build_table_rule(f.mid_left, f.mid_junction, f.mid_right, f.fill, widths);
  out += build_table_rule(f.top_left, f.top_junction, f.top_right, f.fill, widths);
  out.push_back('\n');
  push_row(out, f, table.headers, widths, table.right_aligned, colour);
  out += separator;
  out.push_back('\n');
  for (const auto& row : table.rows) push_row(out, f, row, widths, table.right_aligned, std::nullopt);
  if (table.footer) {
    out += separator;
    out.push_back('\n');
    push_row(out, f, *table.footer, widths, table.right_aligned, std::nullopt);
  }
  out += build_table_rule(f.bottom_left, f.bottom_junction, f.bottom_right, f.fill, widths);
  out.push_back('\n');
  return out;
}

void push_view_heading(std::string& out, bool colour, std::string_view title, std::string_view detail) {
  // The line break gives an empty line only if `out` already ends with one, as the text of
  // `render_table` does.
  if (!out.empty()) out.push_back('\n');
  std::string line(title);
  line += "  \u00B7  ";
  line += detail;
  out += paint_text(colour, kDim, line);
  out.push_back('\n');
}

}  // namespace zuviz
