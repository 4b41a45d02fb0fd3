#include "core/listing_readback.hpp"

#include "core/text_fields.hpp"

namespace zuviz {

std::vector<std::string_view> collect_lines(std::string_view text) {
  // User table files and listings share one idea of a line.
  return split_lines(text);
}

std::optional<std::string_view> label_of_listing_line(std::string_view line) {
  if (!line.empty() && (line.front() == '\t' || line.front() == ' ')) return std::nullopt;
  const std::string_view text = trim_white(line);
  if (text.empty() || text.front() == ';' || text.back() != ':') return std::nullopt;
  return text.substr(0, text.size() - 1);
}

}  // namespace zuviz
