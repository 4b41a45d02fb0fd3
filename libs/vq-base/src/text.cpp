/*
 * Converts between raw bytes and UTF-8, and builds the quoted, escaped, upper-cased and trimmed
 * forms of a text on top of that. Reading mostly goes through one strict decoder that reports a
 * code point, a length of at least 1 and a validity flag, so scanning loops advance by that length
 * and always end, even on ill-formed input. Writing code points goes through one encoder that
 * checks nothing, which is why the public append function replaces bad values first. Functions
 * keep no state between calls; the trimming ones and the single-character lookup return views into
 * the caller's text, which must outlive them.
 */
#include "vq/base/text.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace vq {
namespace {

// Stands in for ill-formed input. A real U+FFFD in a text decodes to the same value, so only the
// validity flag tells the two apart.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`. On success returns its length; on an invalid
// sequence returns the length of the maximal invalid subpart (at least 1) and
// sets `cp` to U+FFFD and `valid` to false, as the Unicode "substitution of
// maximal subparts" asks.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, bool& valid) {
  // The caller must pass an `i` below `s.size()`, since the lead byte is read without a check.
  valid = false;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    valid = true;
    return 1;
  }
  std::size_t need = 0;
  // Bounds for the next continuation byte. Narrowing them for the second byte alone is enough to
  // refuse overlong forms, surrogates and values past U+10FFFF, with no check of the finished code
  // point.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the one-byte
  // invalid case, as do stray continuation bytes and F5..FF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 followed by 80..9F would encode a value below U+0800, which fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // ED followed by A0..BF would encode a surrogate, U+D800..U+DFFF.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // F0 followed by 80..8F would encode a value below U+10000, which fits in three bytes.
    if (b0 == 0xF0) lo = 0x90;
    // F4 followed by 90..BF would go past U+10FFFF.
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    cp = kReplacement;
    return 1;
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) break;
    const unsigned char b = byte(i + len);
    // The offending byte is not counted in `len`, so the caller decodes it afresh. E2 82 41 gives
    // an invalid length of 2 and then a plain "A"; ED A0 80 gives three invalid lengths of 1.
    if (b < lo || b > hi) break;
    cp = (cp << 6) | (b & 0x3F);
    ++len;
    // The narrowed range holds for the second byte only; later ones may be anything in 80..BF.
    lo = 0x80;
    hi = 0xBF;
  }
  if (len != need + 1) {
    cp = kReplacement;
    return len;
  }
  valid = true;
  return len;
}

// Encodes without checking, so `cp` must be a scalar value. U+20AC takes the three-byte branch:
// 0xE0|2, 0x80|2 and 0x80|0x2C give E2 82 AC.
void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Invisible format characters and line separators: shown escaped so that a
// quoted value can neither hide text nor reorder the terminal line.
bool is_invisible_format(char32_t cp) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
      {0x070F, 0x070F}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
      {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  for (const Range& r : kRanges) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return false;
}

// Digits come out lowest first and are then emptied from the back of the buffer. Eight places hold
// any 32-bit value, and the do-while makes zero print as "0".
void append_hex_lower(std::string& out, std::uint32_t v) {
  constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

// Code points `first`, `first + stride`, and so on up to `last` inclusive, whose upper case lies
// `delta` away. With a stride of 2 the code points in between are left alone. The stride is a
// divisor and must not be zero.
struct UpperRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};
// A code point whose upper case is stored as ready UTF-8 text, so it can be several characters
// long, which a single delta cannot express.
struct UpperSpecial {
  char32_t cp;
  std::string_view upper;
};
#include "unicode_upper_table.inc"

// The upper case of `cp` in UTF-8, appended.
void append_upper(std::string& out, char32_t cp) {
  // Specials are searched first and win over the runs. Both searches are binary, so the specials
  // must be sorted by `cp` and the runs by `first`.
  const auto* special = std::lower_bound(std::begin(kUpperSpecials), std::end(kUpperSpecials), cp,
                                         [](const UpperSpecial& s, char32_t c) { return s.cp < c; });
  if (special != std::end(kUpperSpecials) && special->cp == cp) {
    out += special->upper;
    return;
  }
  const auto* run = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), cp,
                                     [](char32_t c, const UpperRun& r) { return c < r.first; });
  // The search found the first run that begins after `cp`, so only the one before it can contain
  // `cp`. When there is none, or `cp` misses its range or stride, the character is written
  // unchanged.
  if (run != std::begin(kUpperRuns)) {
    --run;
    if (cp <= run->last && (cp - run->first) % run->stride == 0) {
      // Widened to a signed type because the delta may be negative: -32 would take U+00E9 to
      // U+00C9.
      cp = static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta);
    }
  }
  put_utf8(out, cp);
}

}  // namespace

std::string utf8_to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t n = decode_one(text, i, cp, valid);
    if (valid) {
      append_upper(out, cp);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = false;
    // The validity flag is not needed here: an ill-formed sequence has already set `cp` to U+FFFD,
    // which the default case writes as it is.
    i += decode_one(text, i, cp, valid);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_invisible_format(cp)) {
          out += "\\u{";
          append_hex_lower(out, static_cast<std::uint32_t>(cp));
          out.push_back('}');
        } else {
          put_utf8(out, cp);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string escape_terminal_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escaped = [&out](std::string_view prefix, std::uint32_t value) {
    out += prefix;
    append_hex_lower(out, value);
    out.push_back('}');
  };
  for (std::size_t at = 0; at < text.size();) {
    // This view is sized from the lead byte alone, so it may be cut short or hold bytes that do
    // not belong together; the validity test that follows settles it.
    const std::string_view one = utf8_char_at(text, at);
    const auto lead = static_cast<unsigned char>(one[0]);
    if (!is_valid_utf8(one)) {
      // One byte at a time: what follows a stray byte may be plain text.
      escaped("\\x{", lead);
      // E2 82 41 therefore becomes "\x{e2}\x{82}A", with the "A" intact.
      ++at;
      continue;
    }
    at += one.size();
    if (lead < 0x20 || lead == 0x7F) {
      escaped("\\u{", lead);
    } else if (one.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(one[1]) < 0xA0) {
      // U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
      escaped("\\u{", static_cast<unsigned char>(one[1]));
    } else if (one == "\u2028" || one == "\u2029") {
      // The line and paragraph separators end a line for many readers.
      escaped("\\u{", one == "\u2028" ? 0x2028u : 0x2029u);
    } else {
      out += one;
    }
  }
  return out;
}

std::optional<std::string> unescape_terminal_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool any = false;
  for (std::size_t at = 0; at < text.size();) {
    // "\u{" or "\x{", one or two hex digits, "}".
    const bool marked = text[at] == '\\' && at + 4 < text.size() && (text[at + 1] == 'u' || text[at + 1] == 'x') &&
                        text[at + 2] == '{';
    if (marked) {
      std::uint32_t value = 0;
      std::size_t digits = 0;
      std::size_t p = at + 3;
      // Reads up to five digits although four are the limit, so that a longer number is seen as
      // too long and rejected.
      for (; p < text.size() && digits < 5; ++p, ++digits) {
        const char c = text[p];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        value = value * 16 + static_cast<std::uint32_t>(d);
      }
      const bool closed = digits >= 1 && digits <= 4 && p < text.size() && text[p] == '}';
      const bool control = value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F) || value == 0x2028 ||
                           value == 0x2029;
      if (closed && text[at + 1] == 'u' && control) {
        append_utf8(out, static_cast<char32_t>(value));
        at = p + 1;
        any = true;
        continue;
      }
      if (closed && text[at + 1] == 'x' && value >= 0x80) {
        out.push_back(static_cast<char>(value));
        at = p + 1;
        any = true;
        continue;
      }
    }
    // Also reached by a marker that failed the tests above: just its backslash is copied, and
    // scanning resumes at the next byte.
    out.push_back(text[at]);
    ++at;
  }
  if (!any) return std::nullopt;
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t len = decode_one(bytes, i, cp, valid);
    // One replacement covers the whole invalid length, so E2 82 41 gives a single U+FFFD and then
    // "A".
    if (!valid) {
      put_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    bool valid = false;
    i += decode_one(bytes, i, cp, valid);
    // Stops at the first ill-formed sequence; an empty text is valid.
    if (!valid) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  put_utf8(out, cp);
}

std::size_t utf8_char_count(std::string_view text) {
  // Every scalar value has exactly one byte that is not a continuation byte.
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Looks at the lead byte only and does not check what follows, so callers needing a well-formed
// character must test the result. A `pos` at or past the end gives an empty view.
std::string_view utf8_char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {};
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = 1;
  if (lead >= 0xF0) {
    len = 4;
  } else if (lead >= 0xE0) {
    len = 3;
  } else if (lead >= 0xC0) {
    len = 2;
  }
  return text.substr(pos, len);
}

// Sixteen places hold any 64-bit value. `min_digits` only pads and never truncates: 0x1F with 4
// gives "001F", and with 1 gives "1F".
std::string hex_upper(std::uint64_t value, int min_digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::string out;
  for (int k = n; k < min_digits; ++k) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// U+200B is not included, so trimming keeps it, although the quoted form escapes it.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_white_space_end(std::string_view text) {
  while (!text.empty()) {
    // The last character starts at the last byte that is no continuation byte.
    std::size_t lead = text.size() - 1;
    while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    char32_t cp = 0;
    bool valid = false;
    const std::size_t len = decode_one(text, lead, cp, valid);
    // The character must end exactly at the end of the text. For 20 80 the step back lands on the
    // space, whose length of 1 leaves the stray 80 over, so nothing is trimmed.
    if (!valid || lead + len != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string_view trim_white_space_start(std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t len = decode_one(text, 0, cp, valid);
    if (!valid || !is_white_space(cp)) break;
    text.remove_prefix(len);
  }
  return text;
}

// A text of nothing but white space is already empty after the first trim, which the second
// accepts.
std::string_view trim_white_space(std::string_view text) { return trim_white_space_start(trim_white_space_end(text)); }

}  // namespace vq
