#include "labels/label_strip.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/text_fields.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return vq::ascii_lower(x) == vq::ascii_lower(y);
         });
}


// The name after its synthetic-label prefix, or none when it has no such
// prefix.
std::optional<std::string_view> without_prefix(std::string_view name,
                                               std::optional<std::string_view> prefix) {
  if (prefix && name.size() >= prefix->size() &&
      equals_ignoring_case(name.substr(0, prefix->size()), *prefix)) {
    return name.substr(prefix->size());
  }
  if (name.size() >= 2 && name[0] == '_' && vq::ascii_lower(name[1]) == 'l') return name.substr(2);
  return std::nullopt;
}

// The value of each hexadecimal digit, and kNotHex for every other byte:
// every definition of a large listing has its digits read.
constexpr std::uint8_t kNotHex = 0xFF;
constexpr auto kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    const int value = vq::hex_digit_value(static_cast<unsigned char>(c));
    t[c] = value < 0 ? kNotHex : static_cast<std::uint8_t>(value);
  }
  return t;
}();

constexpr bool is_hex_digit(char c) { return kHexValue[static_cast<unsigned char>(c)] != kNotHex; }

// 4 to 8 hexadecimal digits, then optionally "_" and one or more decimal
// digits (the repeat counter of a name given twice).
bool is_synthetic_body(std::string_view rest) {
  const auto underscore = rest.find('_');
  const std::string_view head = rest.substr(0, underscore);
  if (head.size() < 4 || head.size() > 8 ||
      !std::all_of(head.begin(), head.end(), is_hex_digit)) {
    return false;
  }
  if (underscore == std::string_view::npos) return true;
  const std::string_view tail = rest.substr(underscore + 1);
  return !tail.empty() && std::all_of(tail.begin(), tail.end(), vq::is_ascii_digit);
}

// Whether a label line's name is a synthetic label that may be stripped.
bool strip_candidate(std::string_view name, const std::unordered_set<std::string>& kept,
                     std::optional<std::string_view> prefix) {
  const auto rest = without_prefix(name, prefix);
  if (!rest || !is_synthetic_body(*rest)) return false;
  return kept.empty() || !kept.contains(ascii_lowered(std::string(name)));
}

}  // namespace

ListingWriter strip_unreferenced_auto_labels(ListingWriter listing,
                                             const std::unordered_set<std::string>& kept_label_names,
                                             std::optional<std::string_view> label_prefix, const NotedNames& used,
                                             std::vector<std::string>* stripped_names) {
  // A line's bytes, from its start to its "\n".
  std::vector<std::pair<std::size_t, std::size_t>> stripped;
  for (const ListingLabelLine& line : listing.label_lines) {
    const std::string_view name = listing_label_name(listing, line);
    if (!strip_candidate(name, kept_label_names, label_prefix) || used.contains_ignoring_case(name)) continue;
    if (stripped_names != nullptr) stripped_names->emplace_back(name);
    stripped.emplace_back(line.begin, line.begin + line.name_size + 1);
  }
  if (stripped.empty()) return listing;
  remove_listing_lines(listing, stripped);
  return listing;
}

}  // namespace zuviz
