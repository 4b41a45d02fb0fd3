// The lexical conventions a source text is scanned with: gas has a column of
// its own; the other dialects share a few conventions and differ in the
// rest, one row each; three come from the dialect's features.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/lexer_options.hpp"

namespace vq::assembler {

// The conventions that set the dialects other than gas apart. Octal: 0
// none, 1 '@' and an octal digit, 2 a leading 0 and an octal digit.
struct DialectConventions {
  std::uint8_t bar_and_block_comments = 0;
  std::uint8_t hash_lines = 0;
  std::uint8_t slash_comments = 0;
  std::uint8_t dollar_immediates = 0;
  std::uint8_t backslash_escapes = 0;
  std::uint8_t line_start_bang = 0;
  std::uint8_t question_token = 0;
  std::uint8_t backslash_identifiers = 0;
  std::uint8_t brace_lines_are_code = 0;
  std::uint8_t octal_literals = 0;
};

// Indexed by the dialect's code. Gas's row is unused: gas scans by its own
// column below.
inline constexpr std::array<DialectConventions, kAsmDialectCount> kDialectConventions{{
    //  |  #  /  $  \"  !  ?  \a  {} octal
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // vasm
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // devpac1
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // devpac2
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // devpac3
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // lattice
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // purec
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // turboasm
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // gas
    {0, 0, 0, 0, 1, 1, 0, 0, 0, 0},  // madmac
    {0, 0, 0, 0, 1, 1, 0, 0, 0, 0},  // rmac
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // alcyon
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // sozobon
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // josy
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 0},  // mwc
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},  // assempro
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // gfaasm
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // brainstorm
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // metacomco
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // gstasm
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // seka
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // aztec
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // mri
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1},  // genpc
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // easyrider
}};

// Gas: no '*' comment lines and no %binary; bar and block comments,
// preprocessor lines, %-register names, 0x and 0b literals and leading-zero
// octal. Numeric locals follow the features.
inline constexpr LexerOptions kGasConventions = [] {
  LexerOptions o;
  o.bar_and_block_comments = 1;
  o.hash_lines = 1;
  o.numeric_local_labels = 1;
  o.percent_identifiers = 1;
  o.hex_0x_literals = 1;
  o.binary_0b_literals = 1;
  o.octal_literals = 2;
  return o;
}();

// The scanner's conventions for `dialect` under `features`: the GNU-syntax
// flag adds %-register names and 0x/0b literals, the strict flag strict
// characters (never for gas), and the numeric-local mode (0 off, 1 on, 2
// the dialect's own choice: on for gas only) numeric local labels.
constexpr LexerOptions source_conventions(AsmDialect dialect, const DialectFeatures& features) {
  const std::uint8_t mode = features.numeric_local_setting;
  if (dialect == AsmDialect::Gas) {
    LexerOptions o = kGasConventions;
    o.numeric_local_labels = mode == 2 ? 1 : mode;
    return o;
  }
  const auto index = static_cast<std::size_t>(dialect);
  // A code from outside the enumeration reads as vasm's row.
  const DialectConventions& row = kDialectConventions[index < kAsmDialectCount ? index : 0];
  LexerOptions o;
  o.star_comments = 1;
  o.percent_binary = 1;
  o.bar_and_block_comments = row.bar_and_block_comments;
  o.hash_lines = row.hash_lines;
  o.slash_comments = row.slash_comments;
  o.dollar_immediates = row.dollar_immediates;
  o.backslash_escapes = row.backslash_escapes;
  o.line_start_bang = row.line_start_bang;
  o.question_token = row.question_token;
  o.backslash_identifiers = row.backslash_identifiers;
  o.brace_lines_are_code = row.brace_lines_are_code;
  o.octal_literals = row.octal_literals;
  o.numeric_local_labels = mode == 2 ? 0 : mode;
  o.strict_characters = features.strict_dialect;
  if (features.gas_syntax != 0) {
    o.percent_identifiers = 1;
    o.hex_0x_literals = 2;
    o.binary_0b_literals = 2;
  } else if (row.dollar_immediates != 0) {
    // Where '$' is the immediate prefix, hexadecimal is written 0x.
    o.hex_0x_literals = 1;
  }
  return o;
}

}  // namespace vq::assembler
