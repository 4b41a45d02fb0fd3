// Whether a word in the mnemonic column assembles as an instruction though
// a macro of the same name exists: the statement is encoded once in a
// throw-away assembler state (`probe_instruction_size`, execute.hpp). These
// are the words the probe answers without encoding.
#pragma once

#include <string_view>

namespace vq::assembler {

// vsync in any letter case.
bool is_vsync_word(std::string_view text);
// Directive-like words (push, pop, xdef, align, txtlong, ...) in any case:
// never an instruction of their own.
bool probe_skips_word(std::string_view text);

}  // namespace vq::assembler
