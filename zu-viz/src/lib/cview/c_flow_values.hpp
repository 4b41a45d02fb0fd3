// The small operations the C flow analysis applies to symbolic values all
// the time: making a value with its first evidence address, adding evidence,
// viewing a value at another width and measuring how deeply it nests. Copy
// and equality are the records' own (core/routine_flow.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/routine_flow.hpp"

namespace zuviz {

// $FF for width 1, $FFFF for width 2, $FFFFFFFF for every other width.
std::uint32_t width_mask(std::uint8_t bytes);

// A new value of that kind and width whose evidence is the one address.
SymbolicValue tracked_value(SymbolicValueKind kind, std::uint8_t bytes, std::uint32_t at);

// The value with `at` moved to (or appended at) the end of its evidence; the
// oldest entry gives way when the list is full.
SymbolicValue add_evidence(SymbolicValue value, std::uint32_t at);

// The value seen at width `bytes`: a narrower view takes the low-order bytes
// (which lie higher in memory on the 68000), a wider view of a narrower
// value is unknown.
SymbolicValue value_at_width(const SymbolicValue& value, std::uint8_t bytes);

// The number of dereference and arithmetic levels on the deepest path of the
// value (0 for a leaf). Walks without recursion.
std::size_t expression_depth(const SymbolicValue& value);

}  // namespace zuviz
