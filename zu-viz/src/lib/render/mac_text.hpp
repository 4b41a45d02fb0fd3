// The ColdFire multiply-accumulate instructions MAC and MSAC (word and long,
// register form and the form with a parallel load), written from their two
// opcode words rather than from the decoder's operand slots. An encoding the
// writer cannot express is refused, and the caller writes data words.
#pragma once

#include <optional>
#include <string>

#include "vq/m68k/model.hpp"

namespace zuviz {

// The text of a MAC or MSAC instruction (upper case, space layout, whatever
// the listing's case and indent; the register halves "u" and "l" in lower
// case unless `upper_halves`), or none when it must be written as data
// words.
std::optional<std::string> format_mac_instruction(const vq::m68k::DecodedInstruction& insn,
                                                  bool upper_halves = false);

}  // namespace zuviz
