// DSP56001 source text into tokens with their line and column. The lexer
// never stops at an error: each bad byte or literal is reported and
// skipped, so one run reports every lexical error of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"

namespace vq::dsp_asm {

// Declared in this order; Plus to Ne index the binary-operator table.
enum class DspTokenKind : std::uint8_t {
  Ident, Num, Float, Hash, Comma, Colon, LParen, RParen,
  Plus, Minus, Star, Slash, Amp, Pipe, Caret, Tilde, Shl, Shr, Lt, Gt, Le, Ge, EqEq, Ne,
  Newline, Eof,
};

std::string_view dsp_token_kind_name(DspTokenKind kind);

struct DspToken {
  DspTokenKind kind = DspTokenKind::Eof;
  // The text of an Ident, the value of a Num or a Float.
  std::variant<std::monostate, std::string, std::int64_t, double> payload;
  std::uint32_t line = 1;
  std::uint32_t column = 0;  // byte offset from the start of its line

  static DspToken ident(std::string text, std::uint32_t line = 1, std::uint32_t column = 0);
  static DspToken num(std::int64_t value, std::uint32_t line = 1, std::uint32_t column = 0);
  static DspToken plain(DspTokenKind kind, std::uint32_t line = 1, std::uint32_t column = 0);

  const std::string& text() const;  // Ident only
  std::int64_t num_value() const;   // Num only
  double float_value() const;       // Float only

  // Same kind and payload; positions do not count.
  bool same_as(const DspToken& other) const;
};

// The kind's name, with the payload in parentheses (an Ident's text in
// double quotes): RParen, Num(5), Ident("x").
std::string dsp_token_debug_text(const DspToken& token);

// The whole text; always ends with one Eof. Errors go into `sink` with
// `source_name` as their file.
std::vector<DspToken> dsp_tokenize(std::string_view text, std::string_view source_name, char comment_char,
                                   DspDiagnosticSink& sink);

}  // namespace vq::dsp_asm
