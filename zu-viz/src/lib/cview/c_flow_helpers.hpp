// Value helpers of the C flow analysis: the routine inputs a read value
// reveals, the value of a relocated symbol's address, the sum or difference
// of two values, and the result of the C library's integer arithmetic
// helpers on two known constants.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/routine_flow.hpp"

namespace zuviz {

// Appends one input fact per entry_register or entry_stack leaf of `value`,
// leaves in left-to-right order; a leaf inside a dereference is a pointer
// read. Walks without recursion.
void record_inputs(const SymbolicValue& value, std::uint32_t at, std::vector<InputFact>& inputs);

// A symbolic_address of width 4 whose evidence is `at`.
SymbolicValue symbolic_address_value(const SymbolicAddress& reference, std::uint32_t at);

// left + right (left - right when `subtract`) at width `bytes` (1, 2 or 4):
// constants, absolute addresses and stack addresses fold; anything else
// becomes an arithmetic value while the operands nest at most 2 deep, and
// unknown beyond that or when an operand is unknown. All 32-bit wrap-around
// is done unsigned.
SymbolicValue add_or_subtract_values(SymbolicValue left, SymbolicValue right, bool subtract, std::uint8_t bytes,
                                     std::uint32_t at);

// The result of a call of one of the C run-time's integer multiply, add,
// divide and remainder helpers (leading underscores of the name ignored)
// whose first two arguments are 4-byte constants; nothing for any other
// name, a zero divisor or the one signed division that overflows.
std::optional<std::int64_t> evaluate_arithmetic_helper(std::string_view name, std::span<const CallArgument> arguments);

}  // namespace zuviz
