// The operation words of the integer encoders, read from the instruction
// form table: the encoders name a row by its decoder spelling and the shape
// of its first operand, and fill the fields the row leaves open.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/m68k/forms.hpp"

namespace vq::assembler::m68000 {

// The `match` word of the first row named `mnemonic` (upper case, the
// decoder's spelling) whose first operand has `first` (None: any row) and,
// unless `size` is None, whose size rule is `size`; a conditional family's
// condition is in bits 11-8. A row the table lacks is a fault of the
// program and stops it.
std::uint16_t row_word(std::string_view mnemonic, vq::m68k::OperandShape first = vq::m68k::OperandShape::None,
                       vq::m68k::SizeRule size = vq::m68k::SizeRule::None);

}  // namespace vq::assembler::m68000
