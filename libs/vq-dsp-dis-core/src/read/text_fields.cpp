/*
 * Cuts text into lines and tokens and turns tokens into bounded hexadecimal numbers. A reader
 * splits the text into lines, each line into tokens, and hands a token or its absence to
 * parse_hex_field, which calls parse_hex_token and words the error. The lines and tokens are
 * views, so the text must outlive them. The listing and LOD wrappers differ in how a range error
 * reads.
 */
#include "read/text_fields.hpp"

#include <fmt/format.h>

#include "vq/base/text.hpp"
#include "vq/dsp_dis/readers.hpp"

namespace vq::dsp_dis::read {

namespace {

// A character is white space when trimming it leaves nothing.
bool is_space_char(std::string_view ch) { return vq::trim_white_space(ch).empty(); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Empty lines are kept so that an index plus 1 is the line number: "a\n\nb" gives "a", "" and "b".
// "a\n" gives one line, and empty text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, newline + 1 would wrap to 0 on a last line without a line feed and the
    // loop would not end.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// Steps by whole UTF-8 characters, so white space of several bytes also separates tokens. A blank
// line gives an empty vector.
std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::string_view ch = vq::utf8_char_at(line, pos);
    if (is_space_char(ch)) {
      pos += ch.size();
      continue;
    }
    const std::size_t start = pos;
    while (pos < line.size()) {
      ch = vq::utf8_char_at(line, pos);
      if (is_space_char(ch)) break;
      pos += ch.size();
    }
    tokens.push_back(line.substr(start, pos - start));
  }
  return tokens;
}

std::optional<std::uint32_t> parse_hex_token(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  // Reached by an empty token and by a lone "+".
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : token) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    // Checked after each digit, so the 64-bit value cannot wrap however long the token is. Leading
    // zeros cost nothing, while "100000000" reaches 2^32 at its ninth digit and fails.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Checks in order for a missing token, a malformed one and one above the maximum, which is itself
// allowed. A value beyond 32 bits counts as malformed, not as out of range. With a maximum of
// 0xFFFF, the token "10000" gives "word address out of range: $10000 > $FFFF", or the same without
// the maximum in the ValueOnly form.
std::expected<std::uint32_t, DspReadError> parse_hex_field(std::optional<std::string_view> token,
                                                           std::size_t line_index, std::string_view field,
                                                           std::uint32_t maximum, RangeMessage form) {
  const std::uint64_t line = std::uint64_t{line_index} + 1;
  if (!token) return std::unexpected(DspReadError::parse(fmt::format("missing {}", field), line));
  const std::optional<std::uint32_t> value = parse_hex_token(*token);
  if (!value) return std::unexpected(DspReadError::parse(fmt::format("invalid hex {}: {}", field, *token), line));
  if (*value > maximum) {
    if (form == RangeMessage::WithMaximum) {
      return std::unexpected(
          DspReadError::parse(fmt::format("{} out of range: ${:X} > ${:X}", field, *value, maximum), line));
    }
    return std::unexpected(DspReadError::parse(fmt::format("{} out of range: ${:X}", field, *value), line));
  }
  return *value;
}

}  // namespace vq::dsp_dis::read

namespace vq::dsp_dis {

std::expected<std::uint32_t, DspReadError> parse_listing_hex_field(std::optional<std::string_view> token,
                                                                   std::size_t line_index, std::string_view field,
                                                                   std::uint32_t maximum) {
  return read::parse_hex_field(token, line_index, field, maximum, read::RangeMessage::WithMaximum);
}

std::expected<std::uint32_t, DspReadError> parse_lod_hex_field(std::optional<std::string_view> token,
                                                               std::size_t line_index, std::string_view field,
                                                               std::uint32_t maximum) {
  return read::parse_hex_field(token, line_index, field, maximum, read::RangeMessage::ValueOnly);
}

// The maximum equals the parser's own 32-bit limit, so just a missing or malformed count can fail
// here.
std::expected<std::uint32_t, DspReadError> parse_lod_blockdata_count(std::optional<std::string_view> token,
                                                                     std::size_t line_index) {
  return parse_lod_hex_field(token, line_index, "blockdata count", 0xFFFFFFFFu);
}

}  // namespace vq::dsp_dis
