/*
 * Splits assembler source into tokens, one per call of scan_token. Each call builds a short-lived
 * Scan; what must survive between calls, such as the position, whether a line has just begun and
 * whether an operand came last, lives in the AsmLexer. The options select the dialect, so the same
 * character can open a comment, a literal, an identifier or an operator. Problems are reported to
 * the sink and scanning goes on, which lets scan_all_tokens simply loop until Eof. Token texts are
 * views into the source, so the source must outlive the tokens.
 */
#include "vq/assembler/lexer.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstddef>

#include "vq/assembler/names.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

// Form feed separates tokens like a space here, but is_space_or_tab leaves it out, and the test
// for the modulo operator uses that narrower set.
constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }
constexpr bool is_space_or_tab(unsigned char c) { return c == ' ' || c == '\t'; }
constexpr bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }
// NUL and Ctrl-Z end the text wherever they stand.
constexpr bool is_text_end(unsigned char c) { return c == 0x00 || c == 0x1A; }
constexpr bool is_hex_letter(unsigned char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The letters that cannot be hex digits; one of them right after a hex run turns the whole run
// into an identifier.
constexpr bool is_letter_g_to_z(unsigned char c) { return (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z'); }

// One call of scan_token: the lexer, the sink and the helpers that read the
// text at an index, with -1 past its end.
class Scan {
 public:
  // n_ is computed from src_, so src_ has to stay declared before n_: members are initialised in
  // declaration order.
  Scan(AsmLexer& lexer, DiagnosticSink& sink) : lx_(lexer), sink_(sink), src_(lexer.source), n_(src_.size()) {}

  AsmToken next();

 private:
  int at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(src_[i]) : -1; }
  // A byte that continues the text: not past the end, not NUL or Ctrl-Z.
  bool live(std::size_t i) const { return i < n_ && !is_text_end(static_cast<unsigned char>(src_[i])); }
  bool live_is(std::size_t i, unsigned char c) const { return live(i) && static_cast<unsigned char>(src_[i]) == c; }
  // No bounds check: callers first establish that the index is inside the source, mostly through
  // live().
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(src_[i]); }

  // The cast loses nothing because scan_token refuses sources whose length does not fit in 32
  // bits.
  static std::uint32_t off(std::size_t i) { return static_cast<std::uint32_t>(i); }

  // Stops in front of the line end, so a comment is still followed by its Newline token.
  void skip_to_line_end(std::size_t from) {
    std::size_t i = from;
    while (live(i) && !is_line_end(byte(i))) ++i;
    lx_.position = off(i);
  }

  // Besides building the token this moves the lexer to its end. Code that returns a token through
  // here needs no separate position update.
  AsmToken make(K kind, std::size_t start, std::size_t end) {
    AsmToken t;
    t.kind = kind;
    t.start = off(start);
    t.end = off(end);
    t.text = src_.substr(start, end - start);
    lx_.position = off(end);
    return t;
  }

  void error(Cat cat, std::size_t start, std::size_t end, std::string_view message) {
    push_asm_error(sink_, cat, lx_.file_name, off(start), off(end), message);
  }
  void warning(std::size_t start, std::size_t end, std::string_view message) {
    push_asm_warning(sink_, Cat::SyntaxError, lx_.file_name, off(start), off(end), message);
  }
  void heuristic(std::size_t start, std::size_t end, std::string message) {
    push_asm_diagnostic_owned(sink_, Cat::ParserHeuristic, lx_.file_name, off(start), off(end), std::move(message));
  }

  // Reports the byte at `p` and steps over it.
  void unexpected_character(std::size_t p) {
    const unsigned char c = byte(p);
    // Moved before any report, so the loop in next() makes progress even on bytes it cannot use.
    lx_.position = off(p + 1);
    if (c >= 0x80) {
      heuristic(p, p + 1, "non-ASCII byte in source; if this is a comment, use ASCII only in strict mode");
      return;
    }
    std::string message = fmt::format(
        "unexpected character '{}'; if this is an assignment, use 'label EQU expr' or 'label = expr'",
        static_cast<char>(c));
    // Control characters are errors in every mode. A printable one, such as a backtick, is an
    // error only with strict_characters and otherwise a heuristic diagnostic.
    if (c < 0x20 || c == 0x7F || lx_.options.strict_characters != 0) {
      push_asm_error_owned(sink_, Cat::SyntaxError, lx_.file_name, off(p), off(p + 1), std::move(message));
    } else {
      heuristic(p, p + 1, std::move(message));
    }
  }

  bool hash_line_includes_source(std::size_t hash);
  std::size_t identifier_end(std::size_t from) const;
  AsmToken identifier(std::size_t token_start, std::size_t first_after);
  AsmToken number(std::size_t start, bool first_of_line);
  AsmToken hex_literal(std::size_t token_start, std::size_t digits);
  AsmToken binary_literal(std::size_t start);
  AsmToken at_octal_literal(std::size_t start);
  AsmToken string_literal(std::size_t start);
  AsmToken char_literal(std::size_t start);
  void finish(const AsmToken& t, bool first_of_line);

  AsmLexer& lx_;
  DiagnosticSink& sink_;
  std::string_view src_;
  std::size_t n_;
};

// A '#' line that names a source file: "#include" and a quoted name with a
// source extension.
bool Scan::hash_line_includes_source(std::size_t hash) {
  std::size_t i = hash + 1;
  while (live(i) && is_blank(byte(i))) ++i;
  static constexpr std::string_view kInclude = "include";
  for (std::size_t k = 0; k < kInclude.size(); ++k) {
    if (!live(i + k) || ascii_lower(static_cast<char>(byte(i + k))) != kInclude[k]) return false;
  }
  i += kInclude.size();
  // The word must end here, so "#includes" does not match. A '<' passes this test but fails the
  // quote test below, so such a line is not a source include.
  if (live(i)) {
    const unsigned char c = byte(i);
    if (!is_blank(c) && !is_line_end(c) && c != '"' && c != '\'' && c != '<') return false;
  }
  while (live(i) && is_blank(byte(i))) ++i;
  if (!live(i) || (byte(i) != '"' && byte(i) != '\'')) return false;
  const unsigned char quote = byte(i);
  const std::size_t name_start = ++i;
  while (live(i) && !is_line_end(byte(i)) && byte(i) != quote) ++i;
  // The closing quote must stand on the same line; the loop above also stops at a line end or the
  // end of the text.
  if (!live_is(i, quote)) return false;
  return has_source_extension(src_.substr(name_start, i - name_start));
}

// Returns the index after the last character of the name. A tilde belongs to the name only when a
// letter, '_' or '?' follows: "a~b" is one name, while "a~1" ends before the tilde, which then
// becomes a token of its own.
std::size_t Scan::identifier_end(std::size_t from) const {
  std::size_t i = from;
  while (live(i)) {
    const unsigned char c = byte(i);
    if (is_ident_char(c)) {
      ++i;
      continue;
    }
    if (c == '~' && live(i + 1)) {
      const unsigned char d = byte(i + 1);
      if (is_ascii_letter(d) || d == '_' || d == '?') {
        ++i;
        continue;
      }
    }
    break;
  }
  return i;
}

// The first character is not checked, so the caller must have accepted it. token_start may lie on
// a prefix such as a backslash, which then stays in the token text.
AsmToken Scan::identifier(std::size_t token_start, std::size_t first_after) {
  return make(K::Ident, token_start, identifier_end(first_after));
}

// The argument digits is the index of the first digit after the prefix. "$1F" gives 31, but "$fog"
// becomes an identifier because 'o' is no hex digit.
AsmToken Scan::hex_literal(std::size_t token_start, std::size_t digits) {
  std::size_t i = digits;
  bool wildcard = false;
  while (live(i) && (is_ascii_hex(byte(i)) || byte(i) == '?')) {
    if (byte(i) == '?') wildcard = true;
    ++i;
  }
  if (live(i) && is_letter_g_to_z(byte(i))) return make(K::Ident, token_start, identifier_end(i));
  // A '?' stands for an unknown digit, so "$4?" has no value and is passed on as an identifier.
  if (wildcard) return make(K::Ident, token_start, i);
  std::uint64_t value = 0;
  std::size_t significant = 0;
  for (std::size_t k = digits; k < i; ++k) {
    const auto d = static_cast<std::uint64_t>(hex_digit_value(byte(k)));
    // Leading zeros are not counted, so a literal padded beyond 16 digits is accepted as long as
    // its value fits in 64 bits.
    if (significant == 0 && d == 0) continue;
    ++significant;
    value = (value << 4) | d;
  }
  AsmToken t = make(K::Int, token_start, i);
  if (significant > 16) {
    error(Cat::SyntaxError, token_start, i, "invalid hex literal");
    value = 0;
  }
  t.value = value;
  return t;
}

// Reads from the '%' at start. Underscores only separate digits, so "%1_01" is 5, and a '?' makes
// the whole run an identifier, as in hex_literal.
AsmToken Scan::binary_literal(std::size_t start) {
  std::size_t i = start + 1;
  bool wildcard = false;
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (live(i)) {
    const unsigned char c = byte(i);
    if (c == '?') {
      wildcard = true;
    } else if (c == '0' || c == '1') {
      ++digits;
      value = (value << 1) | static_cast<std::uint64_t>(c - '0');
    } else if (c != '_') {
      break;
    }
    ++i;
  }
  if (wildcard) return make(K::Ident, start, i);
  AsmToken t = make(K::Int, start, i);
  if (digits == 0) {
    error(Cat::SyntaxError, start, i, "empty binary literal");
    value = 0;
  }
  t.value = value;
  return t;
}

// Reads from the '@' at start: "@17" gives 1 * 8 + 7 = 15.
AsmToken Scan::at_octal_literal(std::size_t start) {
  std::size_t i = start + 1;
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (live(i) && ((byte(i) >= '0' && byte(i) <= '7') || byte(i) == '_')) {
    if (byte(i) != '_') {
      ++digits;
      value = (value << 3) | static_cast<std::uint64_t>(byte(i) - '0');
    }
    ++i;
  }
  AsmToken t = make(K::Int, start, i);
  if (digits == 0) error(Cat::SyntaxError, start, i, "empty octal literal");
  t.value = value;
  return t;
}

// The order of the attempts matters, since the forms share prefixes. "0b1" is binary when that
// option is on, yet "0b" with no binary digit after it falls through and can still be a reference
// back to local label 0.
AsmToken Scan::number(std::size_t start, bool first_of_line) {
  const LexerOptions& o = lx_.options;
  const int c1 = live(start + 1) ? byte(start + 1) : -1;
  if (byte(start) == '0' && (c1 == 'x' || c1 == 'X') && live(start + 2) && is_ascii_hex(byte(start + 2)) &&
      o.hex_0x_literals != 0) {
    return hex_literal(start, start + 2);
  }
  if (byte(start) == '0' && (c1 == 'b' || c1 == 'B') && (live_is(start + 2, '0') || live_is(start + 2, '1')) &&
      o.binary_0b_literals != 0) {
    std::size_t i = start + 2;
    std::uint64_t value = 0;
    while (live(i) && (byte(i) == '0' || byte(i) == '1' || byte(i) == '_')) {
      if (byte(i) != '_') value = (value << 1) | static_cast<std::uint64_t>(byte(i) - '0');
      ++i;
    }
    AsmToken t = make(K::Int, start, i);
    t.value = value;
    return t;
  }

  // MASM hexadecimal: a short run of hex digits with a letter, closed by h.
  {
    std::size_t i = start;
    bool has_letter = false;
    // The limit of 20 characters counts underscores as well as digits.
    while (i - start < 20 && live(i) && (is_ascii_hex(byte(i)) || byte(i) == '_')) {
      if (is_hex_letter(byte(i))) has_letter = true;
      ++i;
    }
    // Tested before the float form, which would otherwise claim "1e5h" as 1e5; here it gives 256 +
    // 224 + 5 = 485. The h must end the word, so "0FFhi" does not match.
    if (has_letter && live(i) && (byte(i) == 'h' || byte(i) == 'H') && !(live(i + 1) && is_ident_char(byte(i + 1)))) {
      std::uint64_t value = 0;
      std::size_t significant = 0;
      for (std::size_t k = start; k < i; ++k) {
        if (byte(k) == '_') continue;
        const auto d = static_cast<std::uint64_t>(hex_digit_value(byte(k)));
        if (significant == 0 && d == 0) continue;
        ++significant;
        value = (value << 4) | d;
      }
      AsmToken t = make(K::Int, start, i + 1);
      if (significant > 16) {
        error(Cat::SyntaxError, start, i + 1, "invalid MASM hex literal");
        value = 0;
      }
      t.value = value;
      return t;
    }
  }

  std::size_t i = start;
  std::uint64_t value = 0;
  bool overflow = false;
  bool octal = false;
  // With this option a leading zero followed by an octal digit switches the base: "017" is 15.
  // "08" stays decimal, because 8 is no octal digit.
  if (o.octal_literals == 2 && byte(start) == '0' && live(start + 1) && byte(start + 1) >= '0' && byte(start + 1) <= '7') {
    octal = true;
    i = start + 1;
    while (live(i) && ((byte(i) >= '0' && byte(i) <= '7') || byte(i) == '_')) {
      if (byte(i) != '_') value = (value << 3) | static_cast<std::uint64_t>(byte(i) - '0');
      ++i;
    }
  } else {
    while (live(i) && (is_ascii_digit(byte(i)) || byte(i) == '_')) ++i;
    // j looks ahead for a fraction or an exponent while i keeps the end of the integer part, so
    // nothing is consumed if the number turns out to be an integer.
    std::size_t j = i;
    bool is_float = false;
    if (live_is(j, '.') && live(j + 1) && is_ascii_digit(byte(j + 1))) {
      is_float = true;
      j += 1;
      while (live(j) && (is_ascii_digit(byte(j)) || byte(j) == '_')) ++j;
    }
    if (live(j) && (byte(j) == 'e' || byte(j) == 'E')) {
      const bool sign_or_digit =
          live(j + 1) && (byte(j + 1) == '+' || byte(j + 1) == '-' || is_ascii_digit(byte(j + 1)));
      // Without a fraction, an 'e' counts as an exponent only before a sign or a digit, so "2e" is
      // the integer 2 and then a name. After a fraction it is always taken, and "1.5e" is reported
      // below as invalid.
      if (is_float || sign_or_digit) {
        is_float = true;
        ++j;
        if (live(j) && (byte(j) == '+' || byte(j) == '-')) ++j;
        while (live(j) && is_ascii_digit(byte(j))) ++j;
      }
    }
    if (is_float) {
      std::string digits;
      for (std::size_t k = start; k < j; ++k) {
        // std::from_chars does not accept underscores, so they are dropped first: "1_000.5" is
        // parsed as 1000.5.
        if (byte(k) != '_') digits.push_back(src_[k]);
      }
      double f = 0.0;
      const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), f);
      AsmToken t = make(K::Float, start, j);
      // Catches values out of range as well as leftover characters, such as an exponent without
      // digits.
      if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
        error(Cat::SyntaxError, start, j, "invalid float literal");
        f = 0.0;
      }
      t.float_value = f;
      return t;
    }
    for (std::size_t k = start; k < i; ++k) {
      if (byte(k) == '_') continue;
      const auto d = static_cast<std::uint64_t>(byte(k) - '0');
      // Tests before multiplying whether value * 10 + d would pass the 64-bit maximum. For
      // 18446744073709551615 the last step compares 1844674407370955161 with itself and passes;
      // with a final 6 the bound drops by one and the overflow is flagged.
      if (value > (UINT64_MAX - d) / 10) overflow = true;
      value = value * 10 + d;
    }
  }

  // Numeric local labels: 1: at the line start, 1b and 2f anywhere.
  if (o.numeric_local_labels != 0 && !(start > 0 && byte(start - 1) == '.')) {
    std::uint32_t number = 0;
    for (std::size_t k = start; k < i; ++k) {
      if (byte(k) != '_') number = number * 10u + static_cast<std::uint32_t>(byte(k) - '0');
    }
    // The colon becomes part of the token, so no separate Colon follows a numeric label.
    if (first_of_line && live_is(i, ':')) {
      AsmToken t = make(K::LocalLabelDef, start, i + 1);
      t.local_number = number;
      return t;
    }
    if (live(i)) {
      const unsigned char d = byte(i);
      // The direction letter must end the word: "2f" is a forward reference with aux 1, "1b" a
      // backward one with aux 0, and "2foo" is neither.
      if ((d == 'b' || d == 'B' || d == 'f' || d == 'F') && !(live(i + 1) && is_ident_char(byte(i + 1)))) {
        AsmToken t = make(K::LocalLabelRef, start, i + 1);
        t.local_number = number;
        t.aux = (d == 'f' || d == 'F') ? 1 : 0;
        return t;
      }
    }
  }
  // 1$: a local label of the dialects that write them so.
  if (!octal && live_is(i, '$') && !(live(i + 1) && is_ascii_hex(byte(i + 1)))) {
    return make(K::Ident, start, i + 1);
  }
  AsmToken t = make(K::Int, start, i);
  // A number that does not fit is an error like a hexadecimal one: as a
  // guess it would silently become 0.
  if (overflow) {
    error(Cat::SyntaxError, start, i, "integer literal out of range");
    value = 0;
  }
  t.value = value;
  return t;
}

// Line ends do not close the string, so it may span lines. Escapes and doubled quotes are skipped
// over but not decoded: the source "a""b" yields the text a""b.
AsmToken Scan::string_literal(std::size_t start) {
  std::size_t i = start + 1;
  while (live(i)) {
    const unsigned char c = byte(i);
    if (c == '"') {
      if (live_is(i + 1, '"')) {
        i += 2;
        continue;
      }
      AsmToken t = make(K::Str, start, i + 1);
      // The text leaves out the outer quotes, while start and end still cover them.
      t.text = src_.substr(start + 1, i - start - 1);
      return t;
    }
    // Stepping over both bytes keeps an escaped quote from closing the string.
    if (c == '\\' && lx_.options.backslash_escapes != 0 && live(i + 1)) {
      i += 2;
      continue;
    }
    ++i;
  }
  AsmToken t = make(K::Str, start, i);
  // The scan has run to the end of the text by now; an empty text keeps that remainder out of the
  // token.
  t.text = src_.substr(start, 0);
  warning(start, i, "unterminated string literal");
  return t;
}

// Packs up to four bytes into an integer, first byte highest: 'AB' gives 0x4142. Five or more
// bytes make a string token instead, and an empty literal gives 0. Unlike a string, it ends at the
// line end.
AsmToken Scan::char_literal(std::size_t start) {
  std::size_t i = start + 1;
  std::size_t count = 0;
  std::uint64_t value = 0;
  auto add = [&](unsigned char b) {
    // Counting goes on after the fourth byte, because the count alone decides between integer and
    // string.
    if (count < 4) value = (value << 8) | b;
    ++count;
  };
  bool closed = false;
  std::size_t text_end = i;
  while (live(i) && !is_line_end(byte(i))) {
    const unsigned char c = byte(i);
    if (c == '\'') {
      if (live_is(i + 1, '\'')) {
        add('\'');
        i += 2;
        continue;
      }
      text_end = i;
      ++i;
      closed = true;
      break;
    }
    if (c == '\\' && lx_.options.backslash_escapes != 0 && live(i + 1) && !is_line_end(byte(i + 1))) {
      const unsigned char after = byte(i + 1);
      if (after < 0x80) {
        const ElectricEscape e = decode_electric_escape(static_cast<char>(after));
        // An unknown escape still adds two bytes, the backslash and the character, so it affects
        // the four-byte limit.
        if (e.unknown) warning(i, i + 2, "unknown electric backslash escape");
        for (char b : e.view()) add(static_cast<unsigned char>(b));
        i += 2;
        continue;
      }
      // A character of several bytes after the backslash is no escape: the
      // backslash and the character's bytes stand for themselves.
      warning(i, i + 2, "unknown electric backslash escape");
      add('\\');
      ++i;
      continue;
    }
    // U+E000 and U+E080..U+E0FF: one raw byte $80..$FF.
    if (c == 0xEE && live(i + 5) && byte(i + 1) == 0x80 && byte(i + 2) == 0x80 && byte(i + 3) == 0xEE &&
        (byte(i + 4) == 0x82 || byte(i + 4) == 0x83) && (byte(i + 5) & 0xC0) == 0x80) {
      // Six source bytes become one. A fifth byte of 0x82 supplies 0x80 and 0x83 supplies 0xC0;
      // the low six bits come from the sixth, so 82 A4 gives 0xA4.
      add(static_cast<unsigned char>(((byte(i + 4) & 0x03) << 6) | (byte(i + 5) & 0x3F)));
      i += 6;
      continue;
    }
    add(c);
    ++i;
  }
  if (!closed) {
    text_end = i;
    warning(start, i, "unterminated char literal");
  }
  if (count <= 4) {
    AsmToken t = make(K::Int, start, i);
    t.value = value;
    return t;
  }
  AsmToken t = make(K::Str, start, i);
  // The string form keeps the raw source between the quotes; the bytes decoded above served only
  // for the count.
  t.text = closed ? src_.substr(start + 1, text_end - start - 1) : src_.substr(start, 0);
  return t;
}

// Updates the state for the next call. Newline and Eof do not pass through here, as next() sets
// their state itself.
void Scan::finish(const AsmToken& t, bool first_of_line) {
  lx_.line_start = false;
  lx_.after_operand =
      t.kind == K::Ident || t.kind == K::Int || t.kind == K::Float || t.kind == K::RParen || t.kind == K::RBracket;
  if (lx_.options.numeric_local_labels != 0) {
    // Read before it is overwritten, since the colon has to know whether the token before it could
    // be a label.
    const bool was_pending = lx_.label_pending;
    lx_.label_pending = (t.kind == K::Ident || t.kind == K::Int) && first_of_line;
    // After a label and its colon the line counts as just begun, so in "foo: 1:" the second label
    // is recognised as well.
    if ((t.kind == K::Colon && was_pending) || (t.kind == K::Dot && first_of_line) || t.kind == K::LocalLabelDef) {
      lx_.line_start = true;
    }
  }
}

AsmToken Scan::next() {
  const LexerOptions& o = lx_.options;
  // Each continue drops some input and scans again, so the position must have moved before it, or
  // the loop would not end.
  for (;;) {
    std::size_t p = lx_.position;
    while (p < n_ && is_blank(byte(p))) ++p;
    lx_.position = off(p);
    // The position stays at the end mark, so further calls return Eof again.
    if (!live(p)) {
      AsmToken t = make(K::Eof, p, p);
      lx_.after_operand = false;
      lx_.label_pending = false;
      return t;
    }
    const unsigned char c = byte(p);
    const int c1 = live(p + 1) ? byte(p + 1) : -1;
    if (is_line_end(c)) {
      // A CR LF pair is one line end; two Newline tokens would upset anything that counts lines by
      // them.
      const std::size_t len = (c == '\r' && c1 == '\n') ? 2 : 1;
      AsmToken t = make(K::Newline, p, p + len);
      lx_.line_start = true;
      lx_.after_operand = false;
      lx_.label_pending = false;
      return t;
    }
    if (c == ';') {
      skip_to_line_end(p);
      continue;
    }
    // Blanks do not clear line_start, so an indented '*' also opens a comment.
    if (c == '*' && lx_.line_start && o.star_comments != 0) {
      skip_to_line_end(p);
      continue;
    }
    // Kept in a local because the member is cleared below, while number(), finish() and several
    // cases still need the old value.
    const bool first_of_line = lx_.line_start;
    AsmToken t;
    if (c == '#' && first_of_line && o.hash_lines != 0) {
      if (!hash_line_includes_source(p)) {
        skip_to_line_end(p);
        continue;
      }
      // Only the '#' is consumed; the word include and the quoted name follow as ordinary tokens.
      t = make(K::Hash, p, p + 1);
      finish(t, first_of_line);
      return t;
    }
    lx_.line_start = false;
    if (c == '|' && o.bar_and_block_comments != 0) {
      skip_to_line_end(p);
      continue;
    }
    if (c == '/') {
      // A double slash opens a comment only at the start of the text or after a blank or line end,
      // so "a//b" does not take this path.
      if (c1 == '/' && (p == 0 || is_blank(byte(p - 1)) || is_line_end(byte(p - 1)))) {
        skip_to_line_end(p);
        continue;
      }
      if (c1 == '*' && o.bar_and_block_comments != 0) {
        std::size_t i = p + 2;
        while (live(i) && !(byte(i) == '*' && live_is(i + 1, '/'))) ++i;
        // An unclosed block comment runs to the end of the text. Line ends inside a block comment
        // produce no Newline tokens.
        lx_.position = off(live(i) ? i + 2 : i);
        continue;
      }
    }

    if (c == '\\') {
      if (o.backslash_identifiers != 0 && c1 >= 0 && (is_ascii_letter(static_cast<unsigned char>(c1)) || c1 == '_')) {
        t = identifier(p, p + 1);
      } else if (p + 1 >= n_) {
        t = make(K::Backslash, p, p + 1);
      } else if (c1 == '\n') {
        // A backslash before a line end joins the two lines: both are dropped and no Newline is
        // returned.
        lx_.position = off(p + 2);
        continue;
      } else if (c1 == '\r') {
        lx_.position = off(live_is(p + 2, '\n') ? p + 3 : p + 2);
        continue;
      } else if (c1 == '0' || c1 == '@') {
        t = make(K::MacroSpecial, p, p + 2);
      } else if (c1 >= '1' && c1 <= '9') {
        t = make(K::MacroArg, p, p + 2);
        // Holds the argument number, so \3 gives 3.
        t.aux = static_cast<std::uint8_t>(c1 - '0');
      } else {
        t = make(K::Backslash, p, p + 1);
      }
    } else if (c == '*') {
      t = make(K::Star, p, p + 1);
    } else if (c == '?' && o.question_token != 0) {
      // With the option off, '?' falls through to the identifier branch and starts a name.
      t = make(K::Question, p, p + 1);
    } else if (c == '.') {
      t = make(K::Dot, p, p + 1);
    } else if (is_ascii_digit(c)) {
      t = number(p, first_of_line);
    } else if (c == '$') {
      if (o.dollar_immediates != 0) {
        // In this mode '$' takes the role of '#', so both produce the same token kind.
        t = make(K::Hash, p, p + 1);
      } else if (c1 == '0' && (live_is(p + 2, 'x') || live_is(p + 2, 'X')) && live(p + 3) && is_ascii_hex(byte(p + 3))) {
        // Must come before the plain hex case, which would read the 0, meet the 'x' and turn
        // "$0x1F" into an identifier.
        t = hex_literal(p, p + 3);
      } else if (c1 >= 0 && (is_ascii_hex(static_cast<unsigned char>(c1)) || c1 == '?')) {
        t = hex_literal(p, p + 1);
      } else if (c1 == '\\') {
        // The '$' before a macro argument is dropped, and line_start is restored so that the
        // backslash is scanned as if it came first.
        lx_.position = off(p + 1);
        lx_.line_start = first_of_line;
        continue;
      } else if (c1 == '[') {
        t = make(K::Hash, p, p + 1);
      } else {
        t = make(K::Dollar, p, p + 1);
      }
    } else if (c == '%') {
      // The '%' has three readings. Before a letter it can be a name prefix, which is left out of
      // the token. With binary literals on, "a%101" is a modulo, while "a %101" gives the literal
      // 5, because a blank stands before the sign.
      if (o.percent_identifiers != 0 && c1 >= 0 && is_ascii_letter(static_cast<unsigned char>(c1))) {
        t = identifier(p + 1, p + 2);
      } else if (lx_.after_operand && (p == 0 || !is_space_or_tab(byte(p - 1)) || o.percent_binary == 0)) {
        // Without binary literals nothing but the modulo operator can
        // follow an operand, blank or not.
        t = make(K::Percent, p, p + 1);
      } else if (o.percent_binary != 0 && c1 == '\\') {
        lx_.position = off(p + 1);
        lx_.line_start = first_of_line;
        continue;
      } else if (o.percent_binary != 0 && (c1 == '0' || c1 == '1' || c1 == '?')) {
        t = binary_literal(p);
      } else {
        unexpected_character(p);
        continue;
      }
    } else if (c == '"') {
      t = string_literal(p);
    } else if (c == '\'') {
      t = char_literal(p);
    } else if (c == '@' && o.octal_literals == 1 && c1 >= '0' && c1 <= '7') {
      // Other values of octal_literals let '@' start an identifier.
      t = at_octal_literal(p);
    } else if (is_ascii_letter(c) || c == '_' || c == '?' || c == '@') {
      t = identifier(p, p + 1);
    } else {
      // Eof serves as the mark for no match: a character the switch does not know leaves it in
      // place and is reported below.
      K kind = K::Eof;
      std::size_t len = 1;
      switch (c) {
        case '<':
          if (c1 == '=') kind = K::Le, len = 2;
          else if (c1 == '<') kind = K::Shl, len = 2;
          else kind = K::Lt;
          break;
        case '>':
          if (c1 == '=') kind = K::Ge, len = 2;
          else if (c1 == '>') kind = K::Shr, len = 2;
          else kind = K::Gt;
          break;
        case '=':
          kind = K::Eq;
          len = c1 == '=' ? 2 : 1;
          break;
        case ',': kind = K::Comma; break;
        case ':': kind = K::Colon; break;
        case '(': kind = K::LParen; break;
        case ')': kind = K::RParen; break;
        case '[': kind = K::LBracket; break;
        case ']': kind = K::RBracket; break;
        case '+': kind = K::Plus; break;
        case '-': kind = K::Minus; break;
        case '&': kind = K::Amp; break;
        case '^': kind = K::Caret; break;
        case '~': kind = K::Tilde; break;
        case '|': kind = K::Pipe; break;
        // This is reached only when '!' starts a token. Inside a name it is an identifier
        // character, so "a!b" is a single identifier.
        case '!': kind = (first_of_line && o.line_start_bang != 0) ? K::Bang : K::Pipe; break;
        case '/':
          if (o.slash_comments != 0) {
            skip_to_line_end(p);
            continue;
          }
          kind = K::Slash;
          break;
        case '#':
          // Here '$' already marks immediates, so a '#' later in the line opens a comment.
          if (o.hash_lines != 0 && o.dollar_immediates != 0) {
            skip_to_line_end(p);
            continue;
          }
          kind = K::Hash;
          break;
        case '{':
        case '}':
          // Unless brace lines are code, a line that begins with a brace is skipped whole.
          if (first_of_line && o.brace_lines_are_code == 0) {
            skip_to_line_end(p);
            continue;
          }
          kind = c == '{' ? K::LBrace : K::RBrace;
          break;
        default: break;
      }
      if (kind == K::Eof) {
        unexpected_character(p);
        continue;
      }
      t = make(kind, p, p + len);
    }
    finish(t, first_of_line);
    return t;
  }
}

}  // namespace

// The characters that may continue a name, which are more than may start one: '!', '.', digits and
// bytes from 0x80 are accepted only after the first character. "move.w" is therefore one
// identifier.
bool is_ident_char(unsigned char c) {
  return is_ascii_alnum(c) || c == '!' || c == '.' || c == '?' || c == '@' || c == '_' || c >= 0x80;
}

AsmToken scan_token(AsmLexer& lexer, DiagnosticSink& sink) {
  if (lexer.source.size() > 0xFFFFFFFFu) {
    // The flag makes the error appear once, however often the caller asks for another token.
    if (!lexer.refused) {
      lexer.refused = true;
      push_asm_error_owned(sink, DiagnosticCategory::FileIo, lexer.file_name, 0, 0,
                           fmt::format("source text of {} bytes is too long: offsets are 32-bit", lexer.source.size()));
    }
    // Relies on a default-built token being of kind Eof; scan_all_tokens would not stop otherwise.
    AsmToken eof;
    eof.text = lexer.source.substr(0, 0);
    return eof;
  }
  return Scan(lexer, sink).next();
}

// The final Eof token is included, so the result is never empty.
std::vector<AsmToken> scan_all_tokens(AsmLexer& lexer, DiagnosticSink& sink) {
  std::vector<AsmToken> tokens;
  for (;;) {
    tokens.push_back(scan_token(lexer, sink));
    if (tokens.back().kind == AsmTokenKind::Eof) return tokens;
  }
}

ElectricEscape decode_electric_escape(char after) {
  ElectricEscape e;
  // Holds for every known escape; the default case overrides it, since it returns the backslash
  // and the character unchanged.
  e.length = 1;
  switch (after) {
    case '"': e.bytes[0] = '"'; break;
    case '\'': e.bytes[0] = '\''; break;
    case '\\': e.bytes[0] = '\\'; break;
    case 'b': e.bytes[0] = 0x08; break;
    case 'e': e.bytes[0] = 0x1B; break;
    case 'f': e.bytes[0] = 0x0C; break;
    case 'n': e.bytes[0] = 0x0A; break;
    case 'r': e.bytes[0] = 0x0D; break;
    case 't': e.bytes[0] = 0x09; break;
    default:
      e.bytes[0] = '\\';
      e.bytes[1] = after;
      e.length = 2;
      e.unknown = true;
      break;
  }
  return e;
}

UnescapedBytes unescape_electric(std::string_view bytes) {
  UnescapedBytes out;
  out.bytes.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied as it is.
    if (bytes[i] != '\\' || i + 1 == bytes.size()) {
      out.bytes.push_back(bytes[i]);
      continue;
    }
    const ElectricEscape e = decode_electric_escape(bytes[i + 1]);
    out.unknown_escape = out.unknown_escape || e.unknown;
    out.bytes.append(e.view());
    // Skips the escaped character, so two backslashes before an n give one backslash and an n, not
    // a line feed.
    ++i;
  }
  return out;
}

}  // namespace vq::assembler
