/*
 * Reads string values as numbers and converts bytes to and from text. A value is either a list of
 * text elements or plain bytes; each is first tried as a written number, and if that fails its
 * first bytes are packed big-endian. Access by index to plain bytes is the exception: it returns
 * the single byte.
 */
#include <charconv>

#include "vq/assembler/string_value.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

constexpr bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_white(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::int64_t big_endian_prefix(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  // At most four bytes count, so the result lies between 0 and 0xFFFFFFFF. The bytes of AB give
  // 0x4142, ABCDE stops at 0x41424344, and no bytes give 0.
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | bytes[i];
  return static_cast<std::int64_t>(v);
}

// Digits of a radix with an optional sign; the value must fit 64 bits
// signed.
std::optional<std::int64_t> read_radix(std::string_view digits, int radix) {
  // The sign is taken off by hand because from_chars accepts neither sign for an unsigned type. A
  // second sign therefore makes the reading fail.
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, radix);
  // The end pointer must have reached the end of the text; otherwise 12x in hexadecimal would pass
  // as 0x12.
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = 0x7FFFFFFFFFFFFFFFull;
  // The negative side reaches one further: a magnitude of 2^63 is allowed with a minus. Negating
  // in unsigned arithmetic avoids signed overflow.
  if (v > kMaxPositive + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// '%' binary, '$' hexadecimal (0 when the rest does not read), else
// decimal; none when the decimal reading fails.
std::optional<std::int64_t> number_reading(std::string_view trimmed) {
  if (!trimmed.empty() && (trimmed[0] == '%' || trimmed[0] == '$')) {
    // $1F gives 31 and %101 gives 5. A bad rest such as $zz gives 0, so a text with one of these
    // prefixes never falls back to its bytes.
    return read_radix(trimmed.substr(1), trimmed[0] == '%' ? 2 : 16).value_or(0);
  }
  return text_integer_reading(trimmed);
}

std::string_view strip_all(std::string_view s, char quote) {
  while (!s.empty() && s.front() == quote) s.remove_prefix(1);
  while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return s;
}

// The first value: the untrimmed text's first bytes when it reads as no
// number.
std::int64_t first_element_as_number(std::string_view element) {
  // Trimming serves the number reading alone. The fallback sees the element with its spaces and
  // quotes, unlike indexed_element_as_number.
  if (const auto v = number_reading(trim(element))) return *v;
  return big_endian_prefix(source_text_to_bytes(element).bytes());
}

// An element by index: its quotes (apostrophes, then double quotes) go
// before its bytes are read.
std::int64_t indexed_element_as_number(std::string_view element) {
  const std::string_view e = trim(element);
  if (const auto v = number_reading(e)) return *v;
  // Every quote at either end is removed, not just one pair, and apostrophes go before double
  // quotes.
  return big_endian_prefix(source_text_to_bytes(strip_all(strip_all(e, '\''), '"')).bytes());
}

}  // namespace

std::optional<std::int64_t> text_integer_reading(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : t) {
    // Just digits may follow the sign, so "- 5" is no number although spaces around the whole text
    // are ignored.
    if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, since an unsigned overflow would wrap unnoticed.
    if (magnitude > (UINT64_MAX - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  constexpr std::uint64_t kMaxPositive = 0x7FFFFFFFFFFFFFFFull;
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t string_value_as_number(const StringValue& value) {
  if (value.is_list()) return value.items.empty() ? 0 : first_element_as_number(value.items[0]);
  if (value.bytes.empty()) return 0;
  if (is_valid_utf8(value.bytes)) {
    // The prefixes $ and % are not read here: the plain bytes $10 give 0x243130, while $10 as a
    // list element gives 16. The bytes 12 give 12, but 1A is no decimal and gives 0x3141.
    if (const auto v = text_integer_reading(value.bytes)) return *v;
  }
  return big_endian_prefix(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(value.bytes.data()), value.bytes.size()));
}

// An index below 0 or past the end gives 0, the same as a real zero, so callers cannot tell the
// two apart.
std::int64_t string_value_item_as_number(const StringValue& value, std::int64_t index) {
  if (index < 0) return 0;
  const auto at = static_cast<std::uint64_t>(index);
  if (value.is_list()) return at < value.items.size() ? indexed_element_as_number(value.items[at]) : 0;
  // A byte is returned as its code and not read as a digit: item 0 of the bytes 7 is 55, while a
  // list element 7 gives 7. The cast keeps bytes from 0x80 upwards positive.
  return at < value.bytes.size() ? static_cast<std::uint8_t>(value.bytes[at]) : 0;
}

std::int64_t string_value_element_as_number(const StringValue& value, std::int64_t index) {
  return string_value_item_as_number(value, index);
}

std::string bytes_to_display_text(std::span<const std::uint8_t> bytes) { return atari_text::atari_printable_text(bytes); }

std::string consume_decoded_source(atari_text::DecodedText&& decoded) {
  // The text is converted before decoded is overwritten. The caller's object is left as if built
  // from an empty text.
  std::string out = source_text_to_byte_string(decoded.text());
  decoded = atari_text::DecodedText(std::string_view{});
  return out;
}

}  // namespace vq::assembler
