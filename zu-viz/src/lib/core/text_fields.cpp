#include "core/text_fields.hpp"

#include <algorithm>

#include <fmt/format.h>
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

// One decoded character: its code point, its length in bytes, and whether
// the bytes are well-formed. A malformed start is reported with the length of
// its maximal invalid subpart and `truncated` set when the text ended inside
// an otherwise valid sequence.
struct Decoded {
  char32_t cp = 0;
  std::size_t len = 1;
  bool valid = false;
  bool truncated = false;
};

Decoded decode_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  Decoded d;
  if (b0 < 0x80) {
    d.cp = b0;
    d.valid = true;
    return d;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return d;  // a byte that never starts a character
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) {
      d.len = len;
      d.truncated = true;
      return d;
    }
    const unsigned char b = byte(i + len);
    if (b < lo || b > hi) {
      d.len = len;
      return d;
    }
    cp = (cp << 6) | (b & 0x3Fu);
    ++len;
    lo = 0x80;
    hi = 0xBF;
  }
  d.cp = cp;
  d.len = len;
  d.valid = true;
  return d;
}

// ASCII bytes are whole characters in any decoding (continuation and
// invalid bytes are all >= $80), so the common case needs no decoder.
bool is_ascii_white(unsigned char b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); }

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::optional<WhiteSpan> find_white(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (is_ascii_white(b)) return WhiteSpan{i, 1};
      ++i;
      continue;
    }
    const Decoded d = decode_at(text, i);
    if (d.valid && is_white_space(d.cp)) return WhiteSpan{i, d.len};
    i += d.len;
  }
  return std::nullopt;
}

std::string_view trim_white_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!is_ascii_white(b)) break;
      ++i;
      continue;
    }
    const Decoded d = decode_at(text, i);
    if (!d.valid || !is_white_space(d.cp)) break;
    i += d.len;
  }
  return text.substr(i);
}

std::string_view trim_white(std::string_view text) {
  text = trim_white_start(text);
  // Trailing ASCII white space ends at an ASCII character that is not white:
  // the usual case, settled from the end.
  std::size_t tail = text.size();
  while (tail > 0 && is_ascii_white(static_cast<unsigned char>(text[tail - 1]))) --tail;
  if (tail == 0 || static_cast<unsigned char>(text[tail - 1]) < 0x80) return text.substr(0, tail);
  // Walk forward remembering the end of the last non-white character: going
  // backwards through UTF-8 would need a second decoder.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.len;
    if (!d.valid || !is_white_space(d.cp)) end = i;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    const bool white = d.valid && is_white_space(d.cp);
    if (white && in_word) {
      words.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!white && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.len;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  // Counted first: a listing has hundreds of thousands of lines, and growing
  // the vector step by step copied it over and over.
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::optional<std::string> utf8_error_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (!d.valid) {
      if (d.truncated) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", d.len, i);
    }
    i += d.len;
  }
  return std::nullopt;
}

std::string ascii_lowered(std::string text, bool lower) {
  return lower ? vq::ascii_lowercase(text) : text;
}

}  // namespace zuviz
