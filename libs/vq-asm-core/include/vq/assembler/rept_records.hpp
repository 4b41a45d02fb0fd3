// What the REPT directive of the first pass leaves for the layout driver and
// the replay of definitions, and the tests of a body that decide which
// record it leaves.
#pragma once

#include <cstdint>
#include <span>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// A statement the replay of a REPT block repeats whole: it defines names
// and emits nothing.
bool is_definition_only(const Assembler& a, const AsmStatement& statement);
// A body that leaves the layout as it found it, whatever its count: what it
// holds only defines names or changes nothing the layout reads.
bool is_layout_independent(const Assembler& a, std::span<const AsmStatement> body, std::int64_t count);

}  // namespace vq::assembler
