/*
 * Parses user-written numbers and checks label prefixes, returning either the value or a message
 * to show. A number is read in stages that each strip the front of the text: sign, radix prefix,
 * then digits, so their order matters. The address parser builds on the general one and drops its
 * message.
 */
#include "input/numbers.hpp"

#include <fmt/format.h>

#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

// Hex letters have values from 10 up, so with radix 10 the comparison turns them away and "1A"
// without a prefix is refused.
int digit_value(char c, unsigned radix) {
  const int v = vq::hex_digit_value(static_cast<unsigned char>(c));
  return v >= 0 && static_cast<unsigned>(v) < radix ? v : -1;
}

// The first character of `text` as it should appear in a message: the whole
// UTF-8 sequence, not its first byte.
std::string first_character(std::string_view text) {
  const std::string_view ch = vq::utf8_char_at(text, 0);
  return vq::is_valid_utf8(ch) ? std::string(ch) : std::string("\xEF\xBF\xBD");
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_hex_or_decimal(std::string_view text) {
  const auto refuse = [&] {
    return std::unexpected(fmt::format("expects hex (0x…/$…) or decimal, got {}", vq::debug_quote(text)));
  };
  std::string_view rest = text;
  // A sign in front of the prefix (`+$10`) or behind it (`$+10`) is the same
  // harmless habit; only one of them may be written.
  bool signed_already = false;
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    signed_already = true;
  }
  unsigned radix = 10;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    rest.remove_prefix(2);
    radix = 16;
  } else if (!rest.empty() && rest.front() == '$') {
    rest.remove_prefix(1);
    radix = 16;
  }
  if (!signed_already && !rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  // A sign or prefix with no digits behind it, such as "0x" or "+", ends here instead of passing
  // as zero.
  if (rest.empty()) return refuse();
  std::uint64_t value = 0;
  for (const char c : rest) {
    const int d = digit_value(c, radix);
    if (d < 0) return refuse();
    // Tests before multiplying whether the new digit still fits. For radix 10, 1844674407370955161
    // may be followed by 5, which gives the largest 64-bit value, but not by 6.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / radix) return refuse();
    value = value * radix + static_cast<std::uint64_t>(d);
  }
  return value;
}

std::optional<std::uint32_t> parse_guest_address(std::string_view text) {
  const auto value = parse_hex_or_decimal(text);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::expected<std::string, std::string> check_label_prefix(std::string_view prefix) {
  if (prefix.empty()) return std::unexpected(std::string("label prefix cannot be empty"));
  const std::string shown = vq::utf8_lossy(prefix);
  const char first = prefix.front();
  if (!vq::is_ascii_letter(first) && first != '_' && first != '.') {
    return std::unexpected(fmt::format(
        "invalid label prefix '{}': must start with an ASCII letter, '_', or '.'", shown));
  }
  // The scan stops at the first bad byte, and all bytes before it are ASCII, so the position
  // passed to first_character cannot fall inside a valid multi-byte character.
  for (std::size_t i = 1; i < prefix.size(); ++i) {
    const char c = prefix[i];
    if (vq::is_ascii_alnum(c) || c == '_' || c == '.') continue;
    return std::unexpected(fmt::format(
        "invalid label prefix '{}': character '{}' is not valid in an assembler identifier", shown,
        first_character(prefix.substr(i))));
  }
  return std::string(prefix);
}

}  // namespace zuviz
