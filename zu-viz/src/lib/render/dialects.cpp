/*
 * Holds one constant row of listing traits per dialect code and answers questions about a dialect
 * from that row. Rows are assembled from shared directive families plus the fields that differ
 * from the struct's defaults, and a compile-time check keeps row order equal to code order, so a
 * lookup is a plain index with a fallback row for larger codes. Name parsing walks the same table
 * in order. The operand respelling is a separate text pass over a listing already written in
 * Motorola's spelling, line by line, and changes only dialects whose row asks for it. Nothing here
 * keeps mutable state.
 */
#include "render/dialects.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

// The directive families. Most assemblers of the Motorola tradition write
// directives without a leading dot; the Unix-style ones use dotted section
// names and a lower-case "org".
constexpr DialectDirectives kDotted{
    .text = {".text", ".text"},
    .data = {".data", ".data"},
    .named_data = {"", ""},
    .bss = {".bss", ".bss"},
    .origin = {"org", "org"},
    .exported = {".globl", ".globl"},
    .equate = {"EQU", "equ"},
};
// Both spellings of each pair are equal, so the listing's letter case does not show in these
// directives. The quotes around "{1}" belong to the pattern, so the flags are filled in bare. The
// vq-asm family copies this named_data pattern, and a change here reaches it too.
constexpr DialectDirectives kGas{
    .text = {".text", ".text"},
    .data = {".data", ".data"},
    .named_data = {".section {0},\"{1}\"", ".section {0},\"{1}\""},
    .bss = {".bss", ".bss"},
    .origin = {".org", ".org"},
    .exported = {".globl", ".globl"},
    .equate = {".equ", ".equ"},
};
// Many rows share this family, and the mri one is copied from it; a spelling that only one dialect
// needs belongs in a copy made with with_named_data or in a family of its own.
constexpr DialectDirectives kMotorola{
    .text = {"SECTION TEXT", "section text"},
    .data = {"SECTION DATA", "section data"},
    .named_data = {"SECTION {0},DATA", "section {0},data"},
    .bss = {"SECTION BSS", "section bss"},
    .origin = {"ORG", "org"},
    .exported = {"XDEF", "xdef"},
    .equate = {"EQU", "equ"},
};
constexpr DialectDirectives kLattice{
    .text = {"CSECT text,code", "csect text,code"},
    .data = {"CSECT data,data", "csect data,data"},
    .named_data = {"CSECT {0},data", "csect {0},data"},
    .bss = {"CSECT bss,bss", "csect bss,bss"},
    .origin = {"ORG", "org"},
    .exported = {"XDEF", "xdef"},
    .equate = {"EQU", "equ"},
};
constexpr DialectDirectives kPureC{
    .text = {"SECTION TEXT,code", "section text,code"},
    .data = {"SECTION DATA,data", "section data,data"},
    .named_data = {"SECTION {0},data", "section {0},data"},
    .bss = {"SECTION BSS,bss", "section bss,bss"},
    .origin = {"ORG", "org"},
    .exported = {"GLOBL", "globl"},
    .equate = {"EQU", "equ"},
};
// The family comes in by value, so only the returned copy changes and the shared constant keeps
// its own pattern.
constexpr DialectDirectives with_named_data(DialectDirectives family, Spelling named) {
  family.named_data = named;
  return family;
}
// GNU as in MRI mode reads a number after SECTION's name, not a type word;
// the name alone opens a data section.
constexpr DialectDirectives kMri = with_named_data(kMotorola, {"SECTION {0}", "section {0}"});
// The project's own assembler reads a dotted .section in GNU as's form.
constexpr DialectDirectives kVqAsm = with_named_data(kDotted, kGas.named_data);
constexpr DialectDirectives kAztec{
    .text = {"CSEG", "cseg"},
    .data = {"DSEG", "dseg"},
    .named_data = {"", ""},
    .bss = {"BSS", "bss"},
    .origin = {"ORG", "org"},
    .exported = {"PUBLIC", "public"},
    .equate = {"EQU", "equ"},
};

using D = ListingDialect;
using T = HeaderTitle;
using P = PrgflagsForm;
using S = CpuDirectiveStyle;

// Fields a row leaves out take the defaults of DialectTraits: alcyon, for example, gets the Named
// title, flags in a comment, ".cpu" lines and value fills. A row's position must equal its code's
// number, so a new code needs its row at the matching place. Designators must follow the order in
// which the struct declares its fields.
constexpr std::array<DialectTraits, kDialectCount> kDialects{{
    {.code = D::VqAsm, .name = "vq-asm", .aliases = {"vqasm"}, .title = T::Reassemblable,
     .header_options = true, .prgflags = P::DotPrgflags, .directives = kVqAsm,
     .word_byte_immediates = true, .dsp_by_default = true, .dsp_word_macro = true},
    {.code = D::Vasm, .name = "vasm", .title = T::Reassemblable, .prgflags = P::CommentHead,
     .directives = kMotorola, .cpu_directives = S::Opt, .dotted_window_prologue = true},
    {.code = D::Devpac1, .name = "devpac1", .aliases = {"genst1"}, .title = T::Devpac,
     .prgflags = P::CommentHead, .directives = kMotorola, .cpu_directives = S::None,
     .value_fills = false},
    {.code = D::Devpac2, .name = "devpac2", .aliases = {"genst2"}, .title = T::Devpac,
     .prgflags = P::CommentHead, .directives = kMotorola, .cpu_directives = S::None},
    {.code = D::Devpac3, .name = "devpac3", .aliases = {"devpac", "genst", "genst3"},
     .title = T::Devpac, .prgflags = P::CommentHead, .directives = kMotorola,
     .cpu_directives = S::Opt},
    {.code = D::Devpac3Alt, .name = "devpac3", .name_selects = false, .title = T::Devpac,
     .prgflags = P::CommentHead, .directives = kMotorola, .cpu_directives = S::Opt},
    {.code = D::Lattice, .name = "lattice", .aliases = {"lc", "lc5"}, .directives = kLattice,
     .value_fills = false},
    {.code = D::PureC, .name = "purec", .aliases = {"pure-c", "pcc"}, .directives = kPureC,
     .cpu_directives = S::Opt},
    {.code = D::TurboAsm, .name = "turboasm", .aliases = {"turbo-ass", "turbo"},
     .directives = kMotorola, .cpu_directives = S::Opt},
    // GNU as's directive names; its instruction texts are the ones GNU as
    // keeps, as in the mri dialect.
    {.code = D::Gas, .name = "gas", .aliases = {"gnu"}, .title = T::GasLike, .prgflags = P::DotPrgflagsHex,
     .directives = kGas, .value_fills = false, .assembler_shortens = true, .linked_sections = true,
     .has_linea = false,
     .fpu_condition_sizes = false, .fpu_bit_pattern_immediates = true,
     .upper_mac_halves = true, .sign_extended_byte_immediates = true},
    {.code = D::Madmac, .name = "madmac", .prgflags = P::Keyword, .directives = kDotted,
     .cpu_directives = S::DotName, .string_escapes = true},
    {.code = D::Rmac, .name = "rmac", .prgflags = P::Keyword, .directives = kDotted,
     .cpu_directives = S::DotName, .string_escapes = true},
    {.code = D::Alcyon, .name = "alcyon", .aliases = {"as68"}, .directives = kDotted},
    {.code = D::Sozobon, .name = "sozobon", .aliases = {"jas"}, .directives = kDotted,
     .value_fills = false},
    {.code = D::Josy, .name = "josy", .directives = kDotted, .value_fills = false},
    {.code = D::Mwc, .name = "mwc", .aliases = {"markwilliams"}, .directives = kDotted,
     .value_fills = false, .operands = OperandSpelling::DollarImmediates},
    {.code = D::Assempro, .name = "assempro", .directives = kMotorola},
    // The GFA assembler decodes backslash escapes in strings, as MADMAC does.
    {.code = D::GfaAsm, .name = "gfaasm", .aliases = {"gfa-asm", "gfa-assembler"},
     .directives = kMotorola, .cpu_directives = S::Opt, .string_escapes = true},
    {.code = D::Brainstorm, .name = "brainstorm", .aliases = {"assemble"}, .title = T::Brainstorm,
     .directives = kMotorola, .cpu_directives = S::Opt, .string_escapes = true},
    {.code = D::Metacomco, .name = "metacomco", .directives = kMotorola, .cpu_directives = S::Opt},
    {.code = D::GstAsm, .name = "gstasm", .aliases = {"gst"}, .directives = kMotorola,
     .cpu_directives = S::Opt},
    {.code = D::Seka, .name = "seka", .aliases = {"k-seka"}, .directives = kMotorola,
     .cpu_directives = S::Opt},
    {.code = D::Aztec, .name = "aztec", .aliases = {"manx"}, .directives = kAztec,
     .value_fills = false},
    // GNU as in MRI mode.
    {.code = D::Mri, .name = "mri", .aliases = {"microtec"}, .directives = kMri,
     .cpu_directives = S::Opt, .single_quotes = true, .assembler_shortens = true,
     .linked_sections = true, .has_linea = false, .fpu_condition_sizes = false,
     .fpu_bit_pattern_immediates = true, .upper_mac_halves = true, .sign_extended_byte_immediates = true},
    {.code = D::GenPc, .name = "genpc", .aliases = {"sc68"}, .directives = kDotted},
}};

// What a code beyond the table gets.
constexpr DialectTraits kBeyondTable{.code = ListingDialect{kDialectCount}, .name = "", .directives = kDotted};

// The table is indexed by code, and a row without directives would write
// empty section lines.
constexpr bool rows_in_code_order() {
  for (std::size_t i = 0; i < kDialects.size(); ++i) {
    // If the table has fewer rows than kDialectCount, the array fills up with default rows whose
    // code is 0, and this comparison rejects them at any index above 0.
    if (static_cast<std::size_t>(kDialects[i].code) != i) return false;
    // A row that omits its directives has every spelling empty, so looking at the TEXT spelling is
    // enough to notice it.
    if (kDialects[i].name.empty() || kDialects[i].directives.text.upper.empty()) return false;
  }
  return true;
}
// dialect_traits and listing_dialect_name index by code without comparing the row's own code, so a
// misplaced row has to stop the build here.
static_assert(rows_in_code_order());

// Compares a user-typed name with a table name, reading A-Z as a-z and "_"
// as "-" on the user's side.
bool same_dialect_name(std::string_view typed, std::string_view known) {
  // Equal lengths keep known[i] in range below, and they rule out prefixes: "dev" does not select
  // "devpac".
  if (typed.size() != known.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    char c = vq::ascii_lower(typed[i]);
    // Only the typed side is folded, so table names and aliases must be lower case and use "-".
    // "Pure_C" becomes "pure-c" and matches that alias; a table name holding "_" could never
    // match.
    if (c == '_') c = '-';
    if (c != known[i]) return false;
  }
  return true;
}

bool is_spelling_name_char(char c) {
  return vq::is_ascii_alnum(c) || c == '_' || c == '.' || c == '@' || c == '?' || c == '$';
}

// One statement line in the dollar-immediate spelling: '#' becomes '$', a
// '$' that starts a hexadecimal number becomes "0x", and a '/' between two
// members of a register list becomes '\', the list separator that is no
// comment there. The comment from the first ';' outside quotes, quoted
// texts and a '$' inside a name are kept.
void respell_dollar_immediate_line(std::string_view line, std::string& out) {
  const std::size_t first = line.find_first_not_of(" \t");
  // The npos test must come first, because a blank line has no character to index. A "*" further
  // along the line is an operand character and passes through the default case below.
  if (first == std::string_view::npos || line[first] == '*' || line[first] == ';') {
    out.append(line);
    return;
  }
  // The quote character that is open, or 0 outside quotes. It starts afresh on each line, so an
  // unclosed quote cannot affect the next one.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      // Only the same character closes a text, so an apostrophe inside double quotes is plain
      // text. A doubled apostrophe closes and reopens at once, which leaves the text unchanged.
      if (c == quote) quote = 0;
      out.push_back(c);
      continue;
    }
    // The neighbours are read from the input, not from the output. In "#$1F" the "$" must see "#"
    // before it: the "$" already written in its place counts as a name character and would block
    // the "0x". The blanks used at the line's ends act as separators.
    const char before = i > 0 ? line[i - 1] : ' ';
    const char after = i + 1 < line.size() ? line[i + 1] : ' ';
    switch (c) {
      case ';': out.append(line.substr(i)); return;
      case '"':
      case '\'':
        quote = c;
        out.push_back(c);
        break;
      case '#': out.push_back('$'); break;
      case '$':
        // "$FC0000" after a comma becomes "0xFC0000", while the "$" in a name such as "L$1F"
        // stays, because "L" is a name character.
        if (vq::is_ascii_hex(after) && !is_spelling_name_char(before)) {
          out.append("0x");
        } else {
          out.push_back(c);
        }
        break;
      case '/':
        // In "D0-D3/A0" the slash stands between "3" and "A" and becomes a backslash; in "8/2" a
        // digit follows, so it stays.
        out.push_back(vq::is_ascii_alnum(before) && vq::is_ascii_letter(after) ? '\\' : c);
        break;
      default: out.push_back(c); break;
    }
  }
}

}  // namespace

// Text written with "0x" passes through respell_listing_operands unchanged, since that pass
// rewrites neither character.
std::string_view dialect_hex_prefix(ListingDialect dialect) {
  return dialect_traits(dialect).operands == OperandSpelling::DollarImmediates ? "0x" : "$";
}

void respell_listing_operands(std::string& listing, ListingDialect dialect) {
  // Run the pass once per listing: it turns "#$1F" into "$0x1F", and a second run would read that
  // "$" as a number's start and give "0x0x1F".
  if (dialect_traits(dialect).operands == OperandSpelling::Motorola) return;
  std::string out;
  // Each "#$" gives one byte more; most lines have no more than one.
  out.reserve(listing.size() + listing.size() / 16);
  // A view into the listing itself, so the result is built in a separate string and moved over it
  // only after the loop.
  std::string_view rest = listing;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    respell_dollar_immediate_line(rest.substr(0, nl), out);
    // A last line without a newline gets none added. When the text ends in a newline, the rest
    // becomes empty and the loop stops without an extra line.
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    rest.remove_prefix(nl + 1);
  }
  listing = std::move(out);
}

const DialectTraits& dialect_traits(ListingDialect dialect) {
  // The returned reference is to a constant with static lifetime, so callers may keep it and the
  // views inside it.
  const auto code = static_cast<std::size_t>(dialect);
  return code < kDialects.size() ? kDialects[code] : kBeyondTable;
}

std::optional<std::string_view> listing_dialect_name(ListingDialect dialect) {
  // Tested here rather than through dialect_traits, whose fallback row would give an empty name
  // instead of none. Devpac3Alt also yields "devpac3", which parse_listing_dialect reads back as
  // Devpac3.
  if (static_cast<std::size_t>(dialect) >= kDialects.size()) return std::nullopt;
  return kDialects[static_cast<std::size_t>(dialect)].name;
}

std::vector<std::string> dialect_title_lines(ListingDialect dialect, std::string_view indent,
                                             bool named_titles) {
  const DialectTraits& row = dialect_traits(dialect);
  const std::string dialect_line = fmt::format("; dialect: {}", row.name);
  const std::string devpac_options = fmt::format("{}OPT\tD-,X+", indent);
  // Cases that break out fall to the single re-assemblable banner at the end. With named_titles
  // false that includes GasLike as well as Named rows; the two titles with the OPT line ignore the
  // switch.
  switch (row.title) {
    case HeaderTitle::Devpac:
      return {"; zu-viz disassembly -- Devpac compatible m68k source", dialect_line, devpac_options};
    case HeaderTitle::Brainstorm:
      return {"; zu-viz disassembly -- Brainstorm Assemble compatible m68k source", dialect_line,
              devpac_options};
    case HeaderTitle::GasLike:
      if (named_titles) return {"; zu-viz disassembly -- gas-like m68k source, not GNU as input", dialect_line};
      break;
    case HeaderTitle::Named:
      if (named_titles) {
        return {fmt::format("; zu-viz disassembly -- {} compatible m68k source", row.name), dialect_line};
      }
      break;
    case HeaderTitle::Reassemblable:
      break;
  }
  return {"; zu-viz disassembly -- re-assemblable m68k source"};
}

WindowPrologue window_prologue(ListingDialect dialect, bool lower) {
  const DialectTraits& row = dialect_traits(dialect);
  // Only the vasm row sets this. Its window opens with ".text" and "org" in either letter case,
  // although its other listings use "SECTION TEXT" and "OPT" lines.
  if (row.dotted_window_prologue) {
    return {CpuDirectiveStyle::DotCpu, kDotted.text.in(lower), kDotted.origin.in(lower)};
  }
  return {row.cpu_directives, row.directives.text.in(lower), row.directives.origin.in(lower)};
}

std::optional<ListingDialect> parse_listing_dialect(std::string_view name) {
  for (const DialectTraits& row : kDialects) {
    // Devpac3Alt repeats the name "devpac3" and is skipped, so the name's meaning does not depend
    // on which of the two rows comes first.
    if (!row.name_selects) continue;
    bool hit = same_dialect_name(name, row.name);
    for (std::string_view alias : row.aliases) {
      // Unused alias slots are empty and would equal an empty typed name; without this test ""
      // would select the first row that has a free slot. As it is, "" gives none, because no row's
      // name is empty.
      if (!alias.empty() && same_dialect_name(name, alias)) hit = true;
    }
    if (hit) return row.code;
  }
  return std::nullopt;
}

}  // namespace zuviz
