// GEM parameter blocks and AES control-count tables inside the data runs of
// the text walk, written as commented directive lines: each pointer of an
// AES or VDI parameter block with the name of its slot, and each row of
// the count table with the AES function it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include "core/address_set.hpp"

namespace zuviz {

struct ListingWriter;
struct TextWalk;

// A VDI parameter block holds five pointers (contrl, intin, ptsin, intout,
// ptsout), an AES parameter block six (contrl, global, intin, intout,
// addrin, addrout).
enum class GemBlockKind : std::uint8_t { Vdi, Aes };

// The field names of a block kind in field order ("contrl pointer", ...).
std::span<const std::string_view> gem_block_fields(GemBlockKind kind);

// One field of a parameter block at `address`: indent + "dc.l" + four
// blanks + the operand left-aligned in 16 columns + " ; " + the field name,
// followed by " (" + `value_name` + ")" when there is one.
void write_gem_block_field(ListingWriter& listing, std::string_view indent, std::uint32_t address,
                           std::string_view operand, std::string_view field,
                           const std::string* value_name);

// Writes the parameter block at text offset `offset` of the walk's current
// data run, one "dc.l" line per slot; false (and nothing written) when the
// block does not fit before the run end or a known address inside it does
// not fall on a slot.
bool write_parameter_block(TextWalk& walk, GemBlockKind kind, std::size_t offset);

// Writes the AES control-count table at `address` (`available` bytes left
// in its run), one "dc.b" row of four counts per AES function from opcode
// 10 on, and answers the bytes consumed (0 when nothing was written). The
// table ends before a row that leaves the text, that a known address other
// than the table's own start or a relocation touches, or that holds a count
// above 16; it has at most 116 rows.
std::size_t emit_aes_control_table(ListingWriter& listing, std::uint32_t address,
                                   std::span<const std::uint8_t> text, std::uint32_t text_size,
                                   std::uint32_t text_start, std::size_t available,
                                   const AddressSet& relocations,
                                   const AddressSet& known_addresses,
                                   std::string_view indent);

}  // namespace zuviz
