// Character classes and case changes of plain ASCII, for the readers of
// names, numbers and listings. Bytes outside ASCII belong to no class and
// keep their case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

constexpr bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_letter(unsigned char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_alnum(unsigned char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
// 0-9 and A-F only, as generated labels write them.
constexpr bool is_ascii_upper_hex(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_hex(unsigned char c) { return is_ascii_upper_hex(c) || (c >= 'a' && c <= 'f'); }
// $20 (space) to $7E.
constexpr bool is_ascii_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

constexpr char ascii_lower(char c) {
  return is_ascii_upper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c) {
  return is_ascii_lower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with A-Z lowered, or a-z raised; every other byte as it was.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}
inline std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Equal when A-Z and a-z are taken for the same letters.
constexpr bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace vq
