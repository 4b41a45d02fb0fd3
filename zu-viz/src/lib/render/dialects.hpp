// The listing dialects: their numeric codes (the renderer's tables are
// indexed by them), the names and aliases the command line accepts, and the
// properties that the data and processor directives and the instruction
// text depend on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuviz {

// Dialect codes. Code 5 is a second devpac3 entry that no name selects.
inline constexpr std::uint8_t kDialectVqAsm = 0;
inline constexpr std::uint8_t kDialectVasm = 1;
inline constexpr std::uint8_t kDialectDevpac1 = 2;
inline constexpr std::uint8_t kDialectDevpac2 = 3;
inline constexpr std::uint8_t kDialectDevpac3 = 4;
inline constexpr std::uint8_t kDialectDevpac3Alt = 5;
inline constexpr std::uint8_t kDialectLattice = 6;
inline constexpr std::uint8_t kDialectPureC = 7;
inline constexpr std::uint8_t kDialectTurboAsm = 8;
inline constexpr std::uint8_t kDialectGas = 9;
inline constexpr std::uint8_t kDialectMadmac = 10;
inline constexpr std::uint8_t kDialectRmac = 11;
inline constexpr std::uint8_t kDialectAlcyon = 12;
inline constexpr std::uint8_t kDialectSozobon = 13;
inline constexpr std::uint8_t kDialectJosy = 14;
inline constexpr std::uint8_t kDialectMwc = 15;
inline constexpr std::uint8_t kDialectAssempro = 16;
inline constexpr std::uint8_t kDialectGfaAsm = 17;
inline constexpr std::uint8_t kDialectBrainstorm = 18;
inline constexpr std::uint8_t kDialectMetacomco = 19;
inline constexpr std::uint8_t kDialectGstAsm = 20;
inline constexpr std::uint8_t kDialectSeka = 21;
inline constexpr std::uint8_t kDialectAztec = 22;
inline constexpr std::uint8_t kDialectMri = 23;
inline constexpr std::uint8_t kDialectGenpc = 24;
inline constexpr std::uint8_t kDialectCount = 25;
// What `parse_listing_dialect` answers for a name it does not know.
inline constexpr std::uint8_t kDialectNone = 255;

// How a dialect states the processor and FPU the code needs.
enum class CpuDirectiveStyle : std::uint8_t {
  DotCpu,   // ".cpu    68030" / ".fpu    M68882"
  Opt,      // "OPT\tP=68030" / "OPT\tF=M68882"
  DotName,  // ".68030" / ".M68882"
  None,     // the assembler has no such directive
};

// The name the listing header shows ("vq-asm", "devpac3", ...); none for
// codes without a dialect.
std::optional<std::string_view> listing_dialect_name(std::uint8_t code);

// The code of a dialect name or alias; A-Z read as a-z and "_" as "-".
// kDialectNone for any other text.
std::uint8_t parse_listing_dialect(std::string_view name);

// Codes beyond the table use the ".cpu" form.
CpuDirectiveStyle cpu_directive_style(std::uint8_t code);

// Whether runs of equal non-zero units may be written as one "dcb." line;
// zero runs can always become "ds.". Codes beyond the table have it.
bool dialect_has_dcb(std::uint8_t code);

// Whether the dialect's assembler writes its own shorter encoding for some
// instruction texts (MOVEQ for MOVE.L #n,Dn, ADDI for ADD #n,Dn, (An) for
// 0(An)) whatever the listing's options say; such instructions are written
// as their words. False beyond the table.
bool dialect_assembler_shortens(std::uint8_t code);

// Whether strings are written between single quotes (an apostrophe doubled
// inside) rather than double quotes. False beyond the table.
bool dialect_single_quotes(std::uint8_t code);

// Whether the assembler reads the LINEA mnemonic. True beyond the table.
bool dialect_has_linea(std::uint8_t code);

// Whether the dialect's assembler (GNU as, in either mode) leaves the placing
// of sections to the linker, so that an address with no label can be named
// only relative to the instruction. False beyond the table.
bool dialect_sections_linked(std::uint8_t code);

}  // namespace zuviz
