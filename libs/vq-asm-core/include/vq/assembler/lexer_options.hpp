// The dialect switches of the assembler's lexer, one row per dialect.
#pragma once

#include <cstdint>

namespace vq::assembler {

// 18 bytes in this order. All are flags except hex_0x_literals and binary_0b_literals (on when
// not 0; the assembly pass writes 2), macro_form (0, 1 or 2, carried for
// other parts and not read by the scanner) and octal_literals (0 none,
// 1 @-octal, 2 leading-zero octal).
struct LexerOptions {
  std::uint8_t star_comments = 0;
  std::uint8_t bar_and_block_comments = 0;
  std::uint8_t hash_lines = 0;
  std::uint8_t slash_comments = 0;
  std::uint8_t dollar_immediates = 0;
  std::uint8_t percent_binary = 0;
  std::uint8_t numeric_local_labels = 0;
  std::uint8_t percent_identifiers = 0;
  std::uint8_t backslash_escapes = 0;
  std::uint8_t line_start_bang = 0;
  std::uint8_t question_token = 0;
  std::uint8_t backslash_identifiers = 0;
  std::uint8_t strict_characters = 0;
  std::uint8_t brace_lines_are_code = 0;
  std::uint8_t hex_0x_literals = 0;
  std::uint8_t binary_0b_literals = 0;
  std::uint8_t macro_form = 0;
  std::uint8_t octal_literals = 0;

  friend bool operator==(const LexerOptions&, const LexerOptions&) = default;
};
static_assert(sizeof(LexerOptions) == 18);

}  // namespace vq::assembler
