#include "stos/text_utilities.hpp"

#include <algorithm>

namespace zuviz {
namespace {

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at`, or 1 when the byte
// there begins none (it then stands as one character of its own).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  std::uint32_t lowest = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, lowest = 0x10000;
  } else {
    return 1;
  }
  if (text.size() - at < n) return 1;
  std::uint32_t value = lead & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if (!is_continuation_byte(c)) return 1;
    value = (value << 6) | (c & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no scalar value.
  if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 1;
  return n;
}

// The byte length of the first `count` characters of the text (all of it
// when it has fewer), and whether characters were left over.
std::pair<std::size_t, bool> prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < count && at < text.size(); ++k) at += utf8_sequence_length(text, at);
  return {at, at < text.size()};
}

}  // namespace

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  const auto [whole, longer] = prefix_bytes(text, max_chars);
  if (!longer) return std::string(text);
  if (max_chars < 4) return std::string(text.substr(0, whole));
  const std::size_t kept = prefix_bytes(text, max_chars - 3).first;
  std::string out(text.substr(0, kept));
  out += "...";
  return out;
}

bool routine_name_is_listed(std::span<const std::string> names, const RoutineEntry& entry) {
  if (!entry.name) return false;
  std::string_view name = *entry.name;
  const std::size_t first = name.find_first_not_of("_@");
  name = first == std::string_view::npos ? std::string_view() : name.substr(first);
  return std::ranges::find(names, name) != names.end();
}

bool routine_address_is_listed(std::span<const ListedRoutine> routines, const RoutineEntry& entry) {
  if (entry.excluded) return false;
  return std::ranges::any_of(routines, [&](const ListedRoutine& r) {
    return std::ranges::find(r.addresses, entry.start) != r.addresses.end();
  });
}

}  // namespace zuviz
