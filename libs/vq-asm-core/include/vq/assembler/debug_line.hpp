// The DWARF line-number section of an assembly: after the layout has
// settled, the line directives of the final pass become a version-4 line
// program in a section ".debug_line" that the object writers emit like any
// other, its addresses relocated against the sections they lie in.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

// Adds the section when line information is on, the final pass recorded
// lines, and the source did not define a ".debug_line" of its own.
void build_debug_line_section(Assembler& a);

// LEB128, seven bits a byte, low bits first.
void write_uleb128(std::uint64_t value, std::vector<std::uint8_t>& out);
void write_sleb128(std::int64_t value, std::vector<std::uint8_t>& out);

}  // namespace vq::assembler
