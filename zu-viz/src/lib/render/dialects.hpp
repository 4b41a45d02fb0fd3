// The listing dialects: their numeric codes (the renderer's tables are
// indexed by them), the names and aliases the command line accepts, and the
// properties that the data and processor directives and the instruction
// text depend on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/option_codes.hpp"

namespace zuviz {

// How a dialect states the processor and FPU the code needs.
enum class CpuDirectiveStyle : std::uint8_t {
  DotCpu,   // ".cpu    68030" / ".fpu    M68882"
  Opt,      // "OPT\tP=68030" / "OPT\tF=M68882"
  DotName,  // ".68030" / ".M68882"
  None,     // the assembler has no such directive
};

// The name the listing header shows ("vq-asm", "devpac3", ...); none for
// codes without a dialect.
std::optional<std::string_view> listing_dialect_name(ListingDialect dialect);

// The dialect of a name or alias; A-Z read as a-z and "_" as "-". None for
// any other text.
std::optional<ListingDialect> parse_listing_dialect(std::string_view name);

// Codes beyond the table use the ".cpu" form.
CpuDirectiveStyle cpu_directive_style(ListingDialect dialect);

// Whether runs of equal non-zero units may be written as one "dcb." line;
// zero runs can always become "ds.". Codes beyond the table have it.
bool dialect_has_dcb(ListingDialect dialect);

// Whether the dialect's assembler writes its own shorter encoding for some
// instruction texts (MOVEQ for MOVE.L #n,Dn, ADDI for ADD #n,Dn, (An) for
// 0(An)) whatever the listing's options say; such instructions are written
// as their words. False beyond the table.
bool dialect_assembler_shortens(ListingDialect dialect);

// Whether strings are written between single quotes (an apostrophe doubled
// inside) rather than double quotes. False beyond the table.
bool dialect_single_quotes(ListingDialect dialect);

// Whether the assembler reads the LINEA mnemonic. True beyond the table.
bool dialect_has_linea(ListingDialect dialect);

// Whether the dialect's assembler (GNU as, in either mode) leaves the placing
// of sections to the linker, so that an address with no label can be named
// only relative to the instruction. False beyond the table.
bool dialect_sections_linked(ListingDialect dialect);

}  // namespace zuviz
