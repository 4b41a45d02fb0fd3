// The assembler's Pure C object output. Offsets in the fixup stream count
// from the start of the one image, data following text directly and bss
// following data; every segment, definition and relocated field is a record
// at its offset, every name an index into the name table.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/object_errors.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

std::expected<std::vector<std::uint8_t>, PureCObjectError> write_purec_object(const Assembler& a,
                                                                             const AsmSymbolTable& symbols);

}  // namespace vq::assembler
