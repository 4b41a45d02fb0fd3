// The 68k assembler's lexer: source text of every dialect cut into tokens,
// one call per token. Tokens point into the source by byte offsets; the
// lexer owns nothing and never fails (faults become diagnostics).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/lexer_options.hpp"

namespace vq::assembler {

// Kind 4 is never produced by the lexer: a size token that carries a size
// code in its aux byte, for token lists that callers build.
enum class AsmTokenKind : std::uint8_t {
  Ident = 0,
  Int = 1,
  Float = 2,
  Str = 3,
  Size = 4,
  Comma = 5,
  Colon = 6,
  Hash = 7,
  Dollar = 8,
  LParen = 9,
  RParen = 10,
  LBracket = 11,
  RBracket = 12,
  LBrace = 13,
  RBrace = 14,
  Plus = 15,
  Minus = 16,
  Star = 17,
  Slash = 18,
  Percent = 19,
  Amp = 20,
  Pipe = 21,
  Bang = 22,
  Caret = 23,
  Question = 24,
  Tilde = 25,
  Shl = 26,
  Shr = 27,
  Ge = 28,
  Le = 29,
  Eq = 30,
  Gt = 31,
  Lt = 32,
  Backslash = 33,
  MacroSpecial = 34,
  MacroArg = 35,
  Dot = 36,
  LocalLabelDef = 37,
  LocalLabelRef = 38,
  Newline = 39,
  Eof = 40,
};

// A plain value. `text` is a slice of the source: an identifier's run, a
// string's bytes between the quotes (escapes not decoded), and for every
// other kind the token's own source text.
struct AsmToken {
  AsmTokenKind kind = AsmTokenKind::Eof;
  std::uint8_t aux = 0;  // the MacroArg number; the LocalLabelRef direction (0 b, 1 f)
  std::uint32_t local_number = 0;
  std::uint64_t value = 0;    // Int
  double float_value = 0.0;   // Float
  std::string_view text;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct AsmLexer {
  AsmLexer(std::string_view source_text, std::string_view file, const LexerOptions& lexer_options)
      : source(source_text), file_name(file), options(lexer_options) {}

  std::string_view source;
  std::string_view file_name;
  std::uint32_t position = 0;
  LexerOptions options;
  bool line_start = true;
  bool label_pending = false;
  bool after_operand = false;
  // A text too long for 32-bit offsets is refused once, then reads as empty.
  bool refused = false;
};

AsmToken scan_token(AsmLexer& lexer, DiagnosticSink& sink);
// The tokens up to and including the first Eof.
std::vector<AsmToken> scan_all_tokens(AsmLexer& lexer, DiagnosticSink& sink);

struct ElectricEscape {
  char bytes[2] = {0, 0};
  std::uint8_t length = 0;
  bool unknown = false;

  std::string_view view() const { return std::string_view(bytes, length); }
};

// The bytes a backslash and `after` stand for in the dialects with electric
// escapes; an unknown one stands for both characters.
ElectricEscape decode_electric_escape(char after);

struct UnescapedBytes {
  std::string bytes;
  bool unknown_escape = false;
};

// Every backslash and the byte after it replaced by their escape; a
// backslash that is the last byte stays.
UnescapedBytes unescape_electric(std::string_view bytes);

// '!', '.', '?', '@', '_', letters, digits and bytes of $80 or more.
bool is_ident_char(unsigned char c);

}  // namespace vq::assembler
