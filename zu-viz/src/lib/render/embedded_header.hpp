// The 28-byte header of a GEMDOS program stored inside another program,
// written as one commented directive per field: the listing re-assembles to
// the same bytes and a reader sees what each field holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/tos_loader.hpp"

namespace zuviz {

struct ListingWriter;

// Appends nine lines: a heading comment, then "dc.w"/"dc.l" lines for the
// magic word, the four sizes, the reserved long, the flags and the
// relocation flag. Each directive line carries the address of its field when
// the writer tracks addresses; the heading keeps whatever address the caller
// left pending.
void emit_embedded_prg_header(ListingWriter& w, const EmbeddedPrgHeader& header,
                              std::string_view indent, std::uint32_t address);

// The same nine lines as plain text, without line addresses: indented by
// four blanks, or by `indent`.
std::string render_embedded_prg_header(const EmbeddedPrgHeader& header);
std::string render_embedded_prg_header_indented(const EmbeddedPrgHeader& header, std::string_view indent);

}  // namespace zuviz
