#include "report/table.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

std::size_t display_char_count(std::string_view text) { return vq::utf8_char_count(text); }

std::string write_padded_cell(std::string_view text, std::size_t width, bool align_right) {
  const std::size_t count = display_char_count(text);
  std::string out;
  if (count >= width) {
    out.assign(text);
    return out;
  }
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
    for (std::size_t k = 0; k < column_widths[i] + 2; ++k) out.append(fill);
    out.append(i + 1 < column_widths.size() ? junction : right);
  }
  return out;
}

std::string format_grouped_decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace zuviz
