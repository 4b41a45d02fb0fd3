// What the REPT directive of the first pass leaves for the layout driver and
// the replay of definitions, and the tests of a body that decide which
// record it leaves.
#pragma once

#include <cstdint>
#include <span>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// A statement that only defines names (no layout, no emission).
bool is_definition_only(const AsmStatement& statement);
// A body that depends on no layout from its statement `first` on.
bool is_layout_independent(const Assembler& a, std::span<const AsmStatement> body, std::int64_t count);

}  // namespace vq::assembler
