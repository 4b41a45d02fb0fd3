// Re-assembly of zu-viz listings with GNU as in MRI mode, the one 68k
// assembler on the test machine that nobody here wrote. A listing is only
// worth its name if it assembles back to the bytes it was made from, so the
// round-trip tests list a program, feed the listing through a small
// pre-filter and the assembler, and compare the result byte for byte.
//
// The pre-filter lives here, in test code only: it bridges the few places
// where GNU as reads the shared Motorola syntax differently (see
// `prefilter_listing`). For the mri dialect it touches directives only: the
// tool writes every instruction line as GNU as in MRI mode reads it.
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

// A listing rewritten for `m68k-linux-gnu-as --mri`, with what the rewriting
// learned on the way.
struct AssemblySource {
  std::string text;
  std::string cpu = "68000";  // from the processor line, for -m
  bool fpu = false;           // an FPU line was dropped: assemble with -m68881
  std::optional<std::uint32_t> origin;  // from the dropped origin line
  // One entry per line a rule touched: "rule: line".
  std::vector<std::string> explained;
};

// The listing dialect a pre-filter reads.
enum class ListingDialect : std::uint8_t { Mri, Gas };

// The rules that bridge directives only; every other rule rewrites an
// instruction line, which the mri dialect must never need.
bool is_directive_rule(std::string_view rule);

// The lines of `explained` (an AssemblySource's) whose rule rewrote an
// instruction line: none may in the mri dialect.
std::vector<std::string> instruction_rewrites(const std::vector<std::string>& explained);

// "rule: N, ..." over `explained`, or "none": the summary of a corpus run.
std::string rule_counts(const std::vector<std::string>& explained);

// The directive bridges, each with the GNU as behaviour it bridges:
// - "fpu-line": "OPT F=..." is dropped (GNU as does not know it; -m68881
//   does its work);
// - "prgflags": ".prgflags" is dropped (the GEMDOS header's flags have no
//   place in an ELF object, and only the sections are compared);
// - "origin": the origin line of raw images becomes the label "zu_origin"
//   (GNU as refuses MRI ORG in an ELF object; the link puts the text at the
//   origin instead), and "origin-equate": the equates of generated labels
//   to absolute addresses are rewritten against it (in a relocatable
//   section an absolute target would make GNU as write a PC-relative
//   reference in its long form);
// - "quotes": double-quoted strings become single-quoted (MRI mode reads
//   only '...'); the mri dialect writes single quotes itself, so there it
//   touches nothing.
// For the gas dialect only, whose text is for GNU as's own syntax modes:
// - "gas-directive": .text/.data/.bss, .globl and ".equ" get their MRI
//   spelling, and .cpu/.fpu become assembler flags;
// - "abcd-size": ABCD.B loses the ".B" that GNU as refuses on ABCD alone.
// And the re-encoding rules (gas only), for instructions whose text GNU as
// encodes in another form whatever OPT says (the mri dialect writes those
// as data words itself): the line is replaced by the exact encoding its
// text names, so that a renderer fault still shows as a byte difference:
// - "moveq": MOVE.L #n,Dn with n in -128..127;
// - "immediate-alu": ADD/SUB/AND/OR/CMP #n,Dn written without I or Q;
// - "zero-displacement": 0(An) is written as (0.W,An);
// - "long-base": a full-format base displacement of eight hex digits gets
//   its ".L";
// - "pc-index-zero": "*+2(PC,Xn)" is written "0(PC,Xn)", since GNU as
//   refuses a zero byte displacement given as an expression;
// - "movec-cpu": MOVEC of a 68040 control register in a listing for an
//   earlier CPU (a ROM that probes its CPU) becomes its two words.
AssemblySource prefilter_listing(std::string_view listing,
                                 ListingDialect dialect = ListingDialect::Mri);

// The sections of an assembled listing, linked with the TEXT at `text_base`
// and the DATA right after it.
struct Sections {
  Bytes text;
  Bytes data;
  std::uint32_t bss_size = 0;
};

// Assembles and links in a temporary folder; the error holds the
// assembler's or linker's messages.
std::expected<Sections, std::string> assemble_listing(const AssemblySource& source,
                                                      std::uint32_t text_base);

// GNU as's own listing of the assembled source: per source line its number,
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

// The relocations of an assembled listing: the longs of its TEXT and DATA
// that move when it is linked at a second address.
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

// The original program's table against the relocations of its listing,
// re-assembled.
std::expected<RelocationCheck, std::string> compare_program_relocations(
    const Bytes& original_file, const AssemblySource& listing);

// "exact" or the first difference, with a few bytes either side and the
// listing line nearest to it.
std::string describe_difference(std::string_view what, const Bytes& expected,
                                const Bytes& actual);

}  // namespace zuviz::roundtrip
