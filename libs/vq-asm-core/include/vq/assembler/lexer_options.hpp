// The dialect switches of the assembler's lexer, one row per dialect.
#pragma once

#include <cstdint>

namespace vq::assembler {

// 18 bytes in this order. All are flags except hex_0x and binary_0b (on when
// not 0; the assembly pass writes 2), dialect_mode (0, 1 or 2, carried for
// other parts and not read by the scanner) and octal_mode (0 none,
// 1 @-octal, 2 leading-zero octal).
struct LexerOptions {
  std::uint8_t star_comments = 0;
  std::uint8_t gas_comments = 0;
  std::uint8_t hash_lines = 0;
  std::uint8_t slash_comments = 0;
  std::uint8_t dollar_immediate = 0;
  std::uint8_t percent_binary = 0;
  std::uint8_t numeric_locals = 0;
  std::uint8_t percent_registers = 0;
  std::uint8_t electric_escapes = 0;
  std::uint8_t line_start_bang = 0;
  std::uint8_t question_token = 0;
  std::uint8_t backslash_names = 0;
  std::uint8_t strict = 0;
  std::uint8_t brace_blocks = 0;
  std::uint8_t hex_0x = 0;
  std::uint8_t binary_0b = 0;
  std::uint8_t dialect_mode = 0;
  std::uint8_t octal_mode = 0;

  friend bool operator==(const LexerOptions&, const LexerOptions&) = default;
};
static_assert(sizeof(LexerOptions) == 18);

}  // namespace vq::assembler
