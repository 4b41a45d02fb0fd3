#include "pipeline/listing_readback.hpp"

namespace zuviz {

std::vector<std::string_view> listing_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

NameSet collect_listing_labels(std::string_view text) {
  NameSet labels;
  for (const auto line : listing_lines(text)) {
    if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == ';') {
      continue;
    }
    if (line.back() != ':') continue;
    labels.emplace(line.substr(0, line.size() - 1));
  }
  return labels;
}

std::vector<std::string> find_referenced_label_names(std::string_view text,
                                                     const NameSet& names) {
  // PENDING: the statement reader of the verification pass, which knows the
  // operand syntax of every dialect, replaces this body; until then no
  // operand name is reported, so this test of the listing driver never
  // asks for a second run.
  (void)text;
  (void)names;
  return {};
}

}  // namespace zuviz
