// The optimisation words of OPT lines and the options: each word sets or
// clears bits of the 32-bit mask of enabled optimisations that the encoder
// reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/assembler/dialect.hpp"

namespace vq::assembler {

// The mask every optimisation of the dialect sets.
std::uint32_t default_optimisation_mask(AsmDialect dialect);

// size, st, clr, pea, nmoveq, jbra, allbra, brajmp (each also as opt-NAME),
// a few words recognised without effect, and phxass; a leading '~' clears.
// Case and '_' for '-' do not matter. False when the word is none of them.
bool apply_named_optimisation_word(std::uint32_t& mask, std::string_view word);

// The named words (tried only in vasm when `named_for_vasm_only`), then the
// words of the dialect: O+ and O- forms, +On and ~On, and Devpac's On+ and
// On-. False when the word is none of them; the mask is then unchanged.
bool apply_optimisation_word(std::uint32_t& mask, std::string_view word, AsmDialect dialect,
                             bool named_for_vasm_only);
// As the OPT directive asks: the named words in vasm only.
bool apply_optimisation_word_for_dialect(std::uint32_t& mask, std::string_view word, AsmDialect dialect);
bool apply_optimisation_word_any(std::uint32_t& mask, std::string_view word, AsmDialect dialect);

}  // namespace vq::assembler
