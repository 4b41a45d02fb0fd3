// The assembler's dialects and what each one switches on in the front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vq/assembler/lexer_options.hpp"

namespace vq::assembler {

// The names are the option words.
enum class AsmDialect : std::uint8_t {
  Vasm = 0,
  Devpac1 = 1,
  Devpac2 = 2,
  Devpac3 = 3,
  Lattice = 4,
  Purec = 5,
  Turboasm = 6,
  Gas = 7,
  Madmac = 8,
  Rmac = 9,
  Alcyon = 10,
  Sozobon = 11,
  Josy = 12,
  Mwc = 13,
  Assempro = 14,
  Gfaasm = 15,
  Brainstorm = 16,
  Metacomco = 17,
  Gstasm = 18,
  Seka = 19,
  Aztec = 20,
  Mri = 21,
  Genpc = 22,
  Easyrider = 23,
};
inline constexpr std::size_t kAsmDialectCount = 24;

// 27 bytes, one record per dialect; 1 means set. The parser keeps a copy, in
// which an assembler option may set gas_syntax or strict_dialect.
struct DialectFeatures {
  std::uint8_t alcyon = 0;
  std::uint8_t colon_required = 0;   // purec, sozobon, josy, gfaasm, seka
  std::uint8_t turboasm_locals = 0;  // names beginning "@@" are local
  std::uint8_t gas_rule = 0;
  std::uint8_t gas_syntax = 0;
  std::uint8_t column1_labels = 0;  // every dialect
  std::uint8_t lattice = 0;
  std::uint8_t madmac_family = 0;  // madmac, gfaasm, brainstorm
  std::uint8_t rmac = 0;
  std::uint8_t no_macros = 0;  // alcyon, sozobon, josy, mwc
  std::uint8_t aztec = 0;
  std::uint8_t mri = 0;
  std::uint8_t metacomco = 0;
  std::uint8_t gstasm = 0;
  std::uint8_t seka = 0;
  std::uint8_t sozobon_or_josy = 0;
  std::uint8_t josy = 0;
  std::uint8_t brainstorm = 0;
  std::uint8_t mwc = 0;
  std::uint8_t assempro = 0;
  std::uint8_t gfaasm = 0;
  std::uint8_t easyrider = 0;       // string operators
  std::uint8_t strict_dialect = 0;  // clear in every row
  std::uint8_t brace_blocks = 0;    // genpc
  std::uint8_t numeric_local_setting = 2;  // 0 off, 1 on, 2 the dialect's own choice
  std::uint8_t genst_level = 255;   // devpac1 0, devpac2 1, devpac3 and brainstorm 2
  std::uint8_t precedence_scheme = 0;

  friend bool operator==(const DialectFeatures&, const DialectFeatures&) = default;
};
static_assert(sizeof(DialectFeatures) == 27);

DialectFeatures dialect_features(AsmDialect dialect);

// What the front end needs of a dialect: its feature record and its lexer
// row. The parse entries attach a macro snapshot and an alias table of
// their own.
struct FrontendOptions {
  DialectFeatures features;
  LexerOptions lexer;
};

FrontendOptions frontend_options_for_dialect(AsmDialect dialect);

// The guess of which assembler a source of unknown origin was written for,
// from characteristic lines, literals, markers and header comments: mwc,
// gas, rmac, madmac, aztec, turboasm, lattice or easyrider, the first whose
// sign the text carries, in that order; vasm when it carries none. The text
// is only read.
AsmDialect translate_dialect_source(std::string_view text);

// An END line: "end", after one optional '.', in any case, alone or followed
// by white space or ';' and then nothing but a comment. The line may carry
// leading white space.
bool is_end_line(std::string_view line);

// Whether some line of `text` is a csect directive: "csect" in any case,
// alone or followed by a character that cannot continue a name.
bool has_csect_line(std::string_view text);

// Whether `text` was written for the Easy Rider assembler: a header comment
// naming its ER68_ASS symbol, or a line that defines or uses ER68_ASS,
// MAC_BUFFL or SETSTR, quoted text and comments set aside.
bool detect_source_header_dialect(std::string_view text);

}  // namespace vq::assembler
