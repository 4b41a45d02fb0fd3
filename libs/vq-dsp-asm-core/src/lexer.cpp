#include "vq/dsp_asm/lexer.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace vq::dsp_asm {

namespace {

constexpr std::array<std::string_view, 26> kKindNames = {
    "Ident", "Num",  "Float", "Hash", "Comma", "Colon", "LParen", "RParen", "Plus",   "Minus", "Star", "Slash", "Amp",
    "Pipe",  "Caret", "Tilde", "Shl", "Shr",   "Lt",    "Gt",     "Le",     "Ge",     "EqEq",  "Ne",   "Newline", "Eof",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ident_start(char c) { return is_letter(c) || c == '_' || c == '.'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character whose code is the byte's value, as UTF-8: a byte of a
// multi-byte sequence shows as the Latin-1 character of that code.
std::string byte_as_character(std::uint8_t byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  return {static_cast<char>(0xC0 | byte >> 6), static_cast<char>(0x80 | (byte & 0x3F))};
}

constexpr std::uint64_t kMaxLiteral = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

class Lexer {
 public:
  Lexer(std::string_view text, std::string_view source, char comment, DspDiagnosticSink& sink)
      : text_(text), source_(source), comment_(comment), sink_(sink) {}

  std::vector<DspToken> run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == comment_) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      if (c == '\x1a') break;
      step(c);
    }
    out_.push_back(DspToken::plain(DspTokenKind::Eof, line_, column()));
    return std::move(out_);
  }

 private:
  std::uint32_t column() const { return static_cast<std::uint32_t>(pos_ - line_start_); }

  void error(std::string message) { push_dsp_error_owned(sink_, source_, line_, std::move(message)); }

  void emit(DspTokenKind kind, std::size_t start) {
    out_.push_back(DspToken::plain(kind, line_, static_cast<std::uint32_t>(start - line_start_)));
  }

  char peek(std::size_t ahead) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  void step(char c) {
    const std::size_t start = pos_;
    switch (c) {
      case '\n':
        emit(DspTokenKind::Newline, start);
        ++pos_;
        ++line_;
        line_start_ = pos_;
        return;
      case '\t':
      case '\r':
      case ' ': ++pos_; return;
      case '#': ++pos_; emit(DspTokenKind::Hash, start); return;
      case ',': ++pos_; emit(DspTokenKind::Comma, start); return;
      case ':': ++pos_; emit(DspTokenKind::Colon, start); return;
      case '(': ++pos_; emit(DspTokenKind::LParen, start); return;
      case ')': ++pos_; emit(DspTokenKind::RParen, start); return;
      case '+': ++pos_; emit(DspTokenKind::Plus, start); return;
      case '-': ++pos_; emit(DspTokenKind::Minus, start); return;
      case '*': ++pos_; emit(DspTokenKind::Star, start); return;
      case '/': ++pos_; emit(DspTokenKind::Slash, start); return;
      case '&': ++pos_; emit(DspTokenKind::Amp, start); return;
      case '|': ++pos_; emit(DspTokenKind::Pipe, start); return;
      case '^': ++pos_; emit(DspTokenKind::Caret, start); return;
      case '~': ++pos_; emit(DspTokenKind::Tilde, start); return;
      case '<': two(start, '=', DspTokenKind::Le, '<', DspTokenKind::Shl, DspTokenKind::Lt); return;
      case '>': two(start, '=', DspTokenKind::Ge, '>', DspTokenKind::Shr, DspTokenKind::Gt); return;
      case '=':
        pos_ += peek(1) == '=' ? 2 : 1;
        emit(DspTokenKind::EqEq, start);
        return;
      case '!':
        if (peek(1) == '=') {
          pos_ += 2;
          emit(DspTokenKind::Ne, start);
        } else {
          error("unexpected '!' (use '!=')");
          ++pos_;
        }
        return;
      case '$': radix_literal(start, 16, "hex"); return;
      case '%': radix_literal(start, 2, "binary"); return;
      case '\'':
      case '"': quoted(start, c); return;
      case '@':
        if (is_ident_start(peek(1))) {
          ++pos_;
          identifier(start);
          return;
        }
        break;
      default: break;
    }
    if (is_digit(c)) {
      decimal(start);
      return;
    }
    if (c == '.' && is_digit(peek(1))) {
      fraction(start);
      return;
    }
    if (is_ident_start(c)) {
      identifier(start);
      return;
    }
    error(fmt::format("unexpected character '{}'", byte_as_character(static_cast<std::uint8_t>(c))));
    ++pos_;
  }

  void two(std::size_t start, char a, DspTokenKind ka, char b, DspTokenKind kb, DspTokenKind single) {
    if (peek(1) == a) {
      pos_ += 2;
      emit(ka, start);
    } else if (peek(1) == b) {
      pos_ += 2;
      emit(kb, start);
    } else {
      ++pos_;
      emit(single, start);
    }
  }

  void push_num(std::int64_t value, std::size_t start) {
    out_.push_back(DspToken::num(value, line_, static_cast<std::uint32_t>(start - line_start_)));
  }

  // $hex and %binary: digits accumulate with an overflow check, and a value
  // past the signed 64-bit range is refused whole.
  void radix_literal(std::size_t start, int radix, std::string_view name) {
    ++pos_;
    const std::size_t digits = pos_;
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos_ < text_.size()) {
      const int d = radix == 16 ? hex_digit(text_[pos_]) : (text_[pos_] == '0' || text_[pos_] == '1' ? text_[pos_] - '0' : -1);
      if (d < 0) break;
      const auto r = static_cast<std::uint64_t>(radix);
      if (value > (kMaxLiteral - static_cast<std::uint64_t>(d)) / r) overflow = true;
      if (!overflow) value = value * r + static_cast<std::uint64_t>(d);
      ++pos_;
    }
    if (pos_ == digits) {
      error(fmt::format("malformed {} literal after '{}'", name, radix == 16 ? '$' : '%'));
      return;
    }
    if (overflow) {
      error(fmt::format("{} literal out of range", name));
      return;
    }
    push_num(static_cast<std::int64_t>(value), start);
  }

  void decimal(std::size_t start) {
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (value > (kMaxLiteral - d) / 10) overflow = true;
      if (!overflow) value = value * 10 + d;
      ++pos_;
    }
    if (peek(0) == '.' && is_digit(peek(1))) {
      pos_ = start;
      fraction(start);
      return;
    }
    if (overflow) {
      error("decimal literal out of range");
      return;
    }
    push_num(static_cast<std::int64_t>(value), start);
  }

  // Digits, a dot and digits: the plain decimal value.
  void fraction(std::size_t start) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    ++pos_;  // the dot
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    const std::string_view literal = text_.substr(start, pos_ - start);
    double value = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // A leading dot is not a form from_chars takes; the text after it is.
    if (ec != std::errc() || end != literal.data() + literal.size()) {
      std::string with_zero(1, '0');
      with_zero.append(literal);
      const auto [end2, ec2] = std::from_chars(with_zero.data(), with_zero.data() + with_zero.size(), value);
      if (ec2 != std::errc() || end2 != with_zero.data() + with_zero.size() || !std::isfinite(value)) {
        error("invalid fractional literal");
        return;
      }
    }
    if (!std::isfinite(value)) {
      error("invalid fractional literal");
      return;
    }
    DspToken t = DspToken::plain(DspTokenKind::Float, line_, static_cast<std::uint32_t>(start - line_start_));
    t.payload = value;
    out_.push_back(std::move(t));
  }

  void identifier(std::size_t start) {
    while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    out_.push_back(DspToken::ident(std::string(text_.substr(start, pos_ - start)), line_,
                                   static_cast<std::uint32_t>(start - line_start_)));
  }

  // Bytes up to the same quote on the line, packed big-endian; the low 64
  // bits are kept, so only the last eight characters count.
  void quoted(std::size_t start, char quote) {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && text_[end] != quote && text_[end] != '\n') ++end;
    if (end >= text_.size() || text_[end] != quote) {
      error("unterminated char/string literal");
      pos_ = end;
      return;
    }
    std::uint64_t value = 0;
    for (std::size_t i = pos_ + 1; i < end; ++i) value = value << 8 | static_cast<std::uint8_t>(text_[i]);
    pos_ = end + 1;
    push_num(static_cast<std::int64_t>(value), start);
  }

  std::string_view text_;
  std::string_view source_;
  char comment_;
  DspDiagnosticSink& sink_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  std::vector<DspToken> out_;
};

}  // namespace

std::string_view dsp_token_kind_name(DspTokenKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : "?";
}

DspToken DspToken::ident(std::string text, std::uint32_t line, std::uint32_t column) {
  return DspToken{DspTokenKind::Ident, std::move(text), line, column};
}

DspToken DspToken::num(std::int64_t value, std::uint32_t line, std::uint32_t column) {
  return DspToken{DspTokenKind::Num, value, line, column};
}

DspToken DspToken::plain(DspTokenKind kind, std::uint32_t line, std::uint32_t column) {
  return DspToken{kind, std::monostate{}, line, column};
}

const std::string& DspToken::text() const {
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&payload);
  return s != nullptr ? *s : kEmpty;
}

std::int64_t DspToken::num_value() const {
  const auto* v = std::get_if<std::int64_t>(&payload);
  return v != nullptr ? *v : 0;
}

double DspToken::float_value() const {
  const auto* v = std::get_if<double>(&payload);
  return v != nullptr ? *v : 0.0;
}

bool DspToken::same_as(const DspToken& other) const { return kind == other.kind && payload == other.payload; }

std::string dsp_token_debug_text(const DspToken& token) {
  const std::string_view name = dsp_token_kind_name(token.kind);
  switch (token.kind) {
    case DspTokenKind::Ident: return fmt::format("{}(\"{}\")", name, token.text());
    case DspTokenKind::Num: return fmt::format("{}({})", name, token.num_value());
    case DspTokenKind::Float: return fmt::format("{}({})", name, token.float_value());
    default: return std::string(name);
  }
}

std::vector<DspToken> dsp_tokenize(std::string_view text, std::string_view source_name, char comment_char,
                                   DspDiagnosticSink& sink) {
  return Lexer(text, source_name, comment_char, sink).run();
}

}  // namespace vq::dsp_asm
