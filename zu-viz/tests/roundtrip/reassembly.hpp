// Re-assembly of zu-viz listings with GNU as in MRI mode, the one 68k
// assembler on the test machine that nobody here wrote. A listing is only
// worth its name if it assembles back to the bytes it was made from, so the
// round-trip tests list a program or an image, hand the listing to
// scripts/gnu-as-roundtrip (the recipe the README gives users, with the only
// two bridges it documents: the ORG line and the FPU line) and compare the
// result byte for byte. No test rewrites a line of an mri listing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz::roundtrip {

using Bytes = std::vector<std::uint8_t>;

// The text the round-trip script assembles, with what its head says.
struct AssemblySource {
  std::string text;
  std::string cpu = "68000";  // from the processor line
  bool fpu = false;           // the listing has an FPU line
  std::optional<std::uint32_t> origin;  // from the origin line: an image, not a program
  // The script's --symbols: a program gets a DRI symbol table of the
  // listing's own names (for a listing made with --no-smart-labels).
  bool dri_symbols = false;
  // The gas dialect only: one entry per respelled line, "rule: line".
  std::vector<std::string> explained;
};

// The listing dialect a listing is written in.
enum class ListingDialect : std::uint8_t { Mri, Gas };

// "rule: N, ..." over `explained` or over the script's bridged lines, or
// "none".
std::string rule_counts(const std::vector<std::string>& explained);

// The listing as the script gets it. The mri dialect is GNU as's MRI mode:
// its text goes unchanged. The gas dialect is zu-viz's own gas-like syntax,
// which no assembler here reads: its directives are respelled in the mri
// dialect's words, which is all that tells the two apart (the instructions
// of both are written in the forms GNU as keeps):
// - "gas-directive": .cpu/.fpu become OPT P=/F=, .org ORG, .text/.data/.bss
//   and a named ".section NAME,FLAGS"
//   SECTION, .globl XDEF and "NAME .equ VALUE" "NAME EQU VALUE";
// - "prgflags": ".prgflags 0x..." becomes the mri dialect's "; prgflags:"
//   line;
// - "quotes": double-quoted strings become single-quoted.
AssemblySource prefilter_listing(std::string_view listing,
                                 ListingDialect dialect = ListingDialect::Mri);

// The sections of a program, or of an assembled listing.
struct Sections {
  Bytes text;  // an image's whole bytes
  Bytes data;
  std::uint32_t bss_size = 0;
  // From the script: "origin|fpu-line: N: LINE: what was done" for each
  // listing line it bridged, and the file it wrote (the image, or the
  // program file with its header and relocation table).
  std::vector<std::string> bridged;
  Bytes file;
};

// Runs scripts/gnu-as-roundtrip on the source in a temporary folder: an
// image (a listing with an origin line) comes back whole as its TEXT, a
// program as its sections. `text_base` is where the caller expects TEXT
// (the origin, or 0 for a program). The error holds the script's messages.
std::expected<Sections, std::string> assemble_listing(const AssemblySource& source,
                                                      std::uint32_t text_base);

// GNU as's ELF object of the source, as it assembled it: the sections
// under the names the listing gives them, and their relocations.
std::expected<Bytes, std::string> gnu_as_object(const AssemblySource& source);

// GNU as's own listing of the assembled source: per source line its number
// (the listing's own, since the script keeps bridged lines as comments),
// its offset in its section when it assembles to bytes, the first bytes and
// the line itself.
std::expected<std::string, std::string> assembler_listing(const AssemblySource& source);

// Whether a built program carries a symbol table.
enum class SymbolTable : std::uint8_t { None, Dri };

// Assembles an MRI-syntax source of our own into a GEMDOS program: TEXT and
// DATA from the sections, BSS from its size, and the relocation table from
// the longs that move when the program is linked at a second address. With
// `SymbolTable::Dri`, the labels of the three sections follow the DATA as a
// DRI symbol table (names of up to eight characters, values counted from
// the start of TEXT). With `fpu`, the source may hold 68881 instructions.
std::expected<Bytes, std::string> build_gemdos_program(std::string_view mri_source,
                                                       std::string_view cpu = "68000",
                                                       SymbolTable symbols = SymbolTable::None,
                                                       bool fpu = false);

// The TEXT, DATA and BSS of a GEMDOS program file as stored (values relative
// to a load address of 0).
std::optional<Sections> gemdos_sections(const Bytes& file);

// Relocations are offsets from the start of TEXT of the longs that move with
// the load address, in ascending order.
using Relocations = std::vector<std::uint32_t>;

// The relocations a GEMDOS program file's table names (none when its header
// says it needs none); the error says where the table is unsound.
std::expected<Relocations, std::string> gemdos_relocations(const Bytes& file);

// The relocations of the program the script rebuilds from a listing: the
// longs of its TEXT and DATA that move when it is linked at a second
// address.
std::expected<Relocations, std::string> rebuilt_relocations(const AssemblySource& source);

// How many of a program's relocations its rebuilt listing keeps.
struct RelocationCheck {
  std::size_t original = 0;  // relocations of the original program
  std::size_t kept = 0;      // of those, relocated by the rebuilt program too
  Relocations lost;          // relocated only in the original
  Relocations added;         // relocated only in the rebuilt program
  bool exact() const { return lost.empty() && added.empty(); }
};

RelocationCheck compare_relocations(const Relocations& original, const Relocations& rebuilt);

// What differs between the TEXT, DATA and BSS of a program and of its
// rebuilt listing, a line each, "TEXT: ..." as describe_difference gives
// it; empty when they are the same.
std::string describe_sections_difference(const Sections& expected, const Sections& rebuilt);

// "relocations: K of N kept; lost: ...; added: ..." with the first few
// offsets of each, or empty when the check is exact.
std::string describe_relocation_check(const RelocationCheck& check);

// The original program's table against the relocations of its listing,
// re-assembled.
std::expected<RelocationCheck, std::string> compare_program_relocations(
    const Bytes& original_file, const AssemblySource& listing);

// The same against a program file the script already rebuilt from the
// listing (assemble_listing's `file`): the script writes the table it
// found by its two links into that file, so running it again on the same
// listing would only repeat the links.
std::expected<RelocationCheck, std::string> compare_program_relocations(const Bytes& original_file,
                                                                        const Bytes& rebuilt_file);

// "exact" or the first difference, with a few bytes either side and the
// listing line nearest to it.
std::string describe_difference(std::string_view what, const Bytes& expected,
                                const Bytes& actual);

}  // namespace zuviz::roundtrip
