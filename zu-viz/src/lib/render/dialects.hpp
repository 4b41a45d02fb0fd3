// What the listing dialect decides: one row per dialect code with the name
// and aliases the command line accepts, the header's title and flag lines,
// the section, origin, export and equate directives, the processor
// directives, the string quotes and value fills, and the instruction forms
// the dialect's assembler would not keep. Every stage that writes
// dialect-dependent text reads its row here; none tests the code itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/option_codes.hpp"

namespace zuviz {

// How a dialect states the processor and FPU the code needs.
enum class CpuDirectiveStyle : std::uint8_t {
  DotCpu,   // ".cpu    68030" / ".fpu    M68882"
  Opt,      // "OPT\tP=68030" / "OPT\tF=M68882"
  DotName,  // ".68030" / ".M68882"
  None,     // the assembler has no such directive
};

// The first lines of the listing header.
enum class HeaderTitle : std::uint8_t {
  Reassemblable,  // "re-assemblable m68k source", no dialect line
  Devpac,         // "Devpac compatible", the dialect line, Devpac's OPT line
  Brainstorm,     // "Brainstorm Assemble compatible", the dialect line, Devpac's OPT line
  Named,          // "<name> compatible" and the dialect line
  // "gas-like ..., not GNU as input" and the dialect line: the dialect
  // borrows GNU as's directive names, but GNU as reads neither its comments
  // nor its numbers, so the listing claims no compatibility.
  GasLike,
};

// How the header states a program's flags word.
enum class PrgflagsForm : std::uint8_t {
  DotPrgflags,     // ".prgflags $00000007 ; <description>"
  CommentHead,     // one equate per flag, then "COMMENT HEAD=<expression>"
  DotPrgflagsHex,  // ".prgflags 0x00000007"
  Keyword,         // "PRGFLAGS $00000007"
  Comment,         // "; prgflags: $00000007 (<description>)"
};

// How instruction and data operands spell immediates, hexadecimal numbers
// and register lists.
enum class OperandSpelling : std::uint8_t {
  Motorola,  // "#$1F", "$FC0000", "D0-D3/A0"
  // "$0x1F", "0xFC0000", "D0-D3\A0": the Mark Williams assembler takes '$' as
  // the immediate mark, reads '#' and '/' as the start of a comment and
  // writes hexadecimal numbers in C's way.
  DollarImmediates,
};

// A directive as an upper-case and a lower-case listing write it.
struct Spelling {
  std::string_view upper;
  std::string_view lower;
  constexpr std::string_view in(bool lower_case) const { return lower_case ? lower : upper; }
};

// The directives that lay out the sections and name things.
struct DialectDirectives {
  Spelling text;
  Spelling data;
  // A data section of an object under a name of its own: "{0}" is the
  // name, "{1}" its section flags as GNU as's letters. Empty where the
  // assembler knows only the fixed sections.
  Spelling named_data;
  Spelling bss;
  Spelling origin;
  Spelling exported;  // one line per exported name
  Spelling equate;
};

// One dialect's row. The defaults are the plain case: a name of its own,
// the "<name> compatible" title, flags in a comment, ".cpu" lines, value
// fills and none of the quirks below.
struct DialectTraits {
  ListingDialect code{};
  std::string_view name;  // shown after "; dialect: "; empty beyond the table
  // Further accepted names; an empty name ends the list.
  std::array<std::string_view, 3> aliases{};
  // Whether the name and aliases select this code; the second devpac3 only
  // shares the first one's name.
  bool name_selects = true;
  HeaderTitle title = HeaderTitle::Named;
  // The header's "OPT O-", "OPT NOPEEP" (and "OPT BSSWORD") lines.
  bool header_options = false;
  PrgflagsForm prgflags = PrgflagsForm::Comment;
  DialectDirectives directives;
  CpuDirectiveStyle cpu_directives = CpuDirectiveStyle::DotCpu;
  // Runs of equal non-zero units may be one "dcb." line; zero runs can
  // always become "ds.".
  bool value_fills = true;
  // Strings go between single quotes, an apostrophe doubled inside, rather
  // than double quotes.
  bool single_quotes = false;
  // A backslash inside a double-quoted string escapes the byte after it
  // (MADMAC and its heirs), so a string holds no bare backslash.
  bool string_escapes = false;
  // The assembler picks its own, shorter encoding for some instruction texts
  // (MOVEQ for MOVE.L #n,Dn, ADDI for ADD #n,Dn, (An) for 0(An), 12(A1) for
  // ($0000000C.L,A1)) whatever the listing asks; such instructions get a
  // text it keeps, or are written as their words.
  bool assembler_shortens = false;
  // The assembler writes relocatable objects and leaves the placing of
  // sections to a linker (GNU as, in either mode): an ORG names no absolute
  // address there, so an address with no label can be named only relative
  // to the instruction.
  bool linked_sections = false;
  bool has_linea = true;  // the assembler knows the LINEA mnemonic
  // The assembler reads FBcc.W, FScc.B and FDBcc.W with their size suffixes;
  // GNU as knows only FBcc.L and picks the word form itself.
  bool fpu_condition_sizes = true;
  // The assembler takes a hexadecimal number as a floating-point immediate's
  // bits ("#$7F800000" for FMOVE.S), and refuses the braced raw form (GNU
  // as).
  bool fpu_bit_pattern_immediates = false;
  // The assembler reads the MAC register halves in upper case ("D1U"); GNU
  // as refuses the mixed "D1u" that the others read.
  bool upper_mac_halves = false;
  // A byte immediate may be written as its whole extension word; any other
  // assembler keeps the low byte alone.
  bool word_byte_immediates = false;
  // The assembler writes a negative byte immediate sign-extended into its
  // word (GNU as: #-34 is $FFDE, #$DE is $00DE): such a word is written as
  // the negative number.
  bool sign_extended_byte_immediates = false;
  // The assembler takes DSP code in the same source: embedded DSP programs
  // are listed as DSP code unless the user says otherwise.
  bool dsp_by_default = false;
  // The header defines the 24-bit word macro that P56 programs are listed
  // with.
  bool dsp_word_macro = false;
  OperandSpelling operands = OperandSpelling::Motorola;
  // A disk window's listing opens with the dotted forms (".cpu", ".text",
  // "org") rather than the row's own processor and section directives.
  bool dotted_window_prologue = false;
};

// The row of a dialect. A code beyond the table (the options record holds
// one byte) gets a row with an empty name, the dotted directives, ".cpu"
// processor lines, value fills and no assembler quirks.
const DialectTraits& dialect_traits(ListingDialect dialect);

// The name the listing header shows ("vq-asm", "devpac3", ...); none for
// codes beyond the table.
std::optional<std::string_view> listing_dialect_name(ListingDialect dialect);

// The dialect of a name or alias; A-Z read as a-z and "_" as "-". None for
// any other text.
std::optional<ListingDialect> parse_listing_dialect(std::string_view name);

// The title lines that open a listing header, each without its "\n": the
// banner; for a row that names its assembler the "; dialect: " line; for the
// Devpac and Brainstorm titles Devpac's "OPT\tD-,X+" after `indent`. A disk
// listing names only those two assemblers: with `named_titles` false the
// Named rows get the re-assemblable banner alone.
std::vector<std::string> dialect_title_lines(ListingDialect dialect, std::string_view indent,
                                             bool named_titles);

// What a disk window's listing writes before its first line: the processor
// line's form, the TEXT section directive and the origin word, in the
// listing's letter case.
struct WindowPrologue {
  CpuDirectiveStyle cpu = CpuDirectiveStyle::DotCpu;
  std::string_view section;
  std::string_view origin;
};
WindowPrologue window_prologue(ListingDialect dialect, bool lower);

inline CpuDirectiveStyle cpu_directive_style(ListingDialect dialect) {
  return dialect_traits(dialect).cpu_directives;
}
inline bool dialect_has_dcb(ListingDialect dialect) { return dialect_traits(dialect).value_fills; }

// The shortest run of equal bytes that the text walk of a raw image writes as
// one fill line ("ds.b", or "dcb.b" where the dialect has value fills).
inline constexpr std::size_t kMinFillBytes = 16;
inline bool dialect_assembler_shortens(ListingDialect dialect) {
  return dialect_traits(dialect).assembler_shortens;
}
inline bool dialect_single_quotes(ListingDialect dialect) { return dialect_traits(dialect).single_quotes; }

// How a quoted text run of a "dc.b" line is written: between double quotes
// with every printable byte but the double quote; between double quotes
// without the backslash, which the assembler reads as an escape; or between
// single quotes without the apostrophe, the backslash and the double quote.
enum class TextQuoting : std::uint8_t { Double, DoubleNoBackslash, Single };
inline TextQuoting dialect_text_quoting(ListingDialect dialect) {
  const DialectTraits& row = dialect_traits(dialect);
  if (row.single_quotes) return TextQuoting::Single;
  return row.string_escapes ? TextQuoting::DoubleNoBackslash : TextQuoting::Double;
}
inline bool dialect_has_linea(ListingDialect dialect) { return dialect_traits(dialect).has_linea; }
inline bool dialect_fpu_condition_sizes(ListingDialect dialect) {
  return dialect_traits(dialect).fpu_condition_sizes;
}
inline bool dialect_upper_mac_halves(ListingDialect dialect) {
  return dialect_traits(dialect).upper_mac_halves;
}
inline bool dialect_sections_linked(ListingDialect dialect) {
  return dialect_traits(dialect).linked_sections;
}

// What a hexadecimal number starts with in the dialect's operands: "$", or
// "0x" where '$' is the immediate mark.
std::string_view dialect_hex_prefix(ListingDialect dialect);

// Rewrites the statements of a finished listing, which the stages write in
// Motorola's spelling, into the dialect's operand spelling; comments,
// comment lines and quoted texts stay as they are, and so does every line
// count and order. Nothing changes for a Motorola-spelling dialect.
void respell_listing_operands(std::string& listing, ListingDialect dialect);

}  // namespace zuviz
