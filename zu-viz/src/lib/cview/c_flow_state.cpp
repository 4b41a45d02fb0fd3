/*
 * Fixes the order of the register array, data then address then float, and fills the entry state
 * in that same order, so the two functions must agree.
 */
#include "cview/c_flow_state.hpp"

#include <algorithm>

namespace zuviz {

std::size_t register_index(Register reg) {
  // A7 maps to 8 + 7 = 15, FP3 to 19.
  const std::size_t number = std::min<std::size_t>(reg.number, 7);
  switch (reg.bank) {
    case RegisterBank::Data: return number;
    case RegisterBank::Address: return 8 + number;
    case RegisterBank::Float: return 16 + number;
  }
  return number;
}

PathState initial_state() {
  PathState state;
  for (std::size_t i = 0; i < kPathRegisters; ++i) {
    const RegisterBank bank = i < 8 ? RegisterBank::Data : i < 16 ? RegisterBank::Address : RegisterBank::Float;
    const Register reg{bank, static_cast<std::uint8_t>(i % 8)};
    state.registers[i] = SymbolicValue{SymEntryRegister{reg}, static_cast<std::uint8_t>(i < 16 ? 4 : 12), {}};
  }
  // Overrides the loop's entry value, making A7 the origin of stack offsets.
  state.registers[kStackPointerIndex] = SymbolicValue{SymStackAddress{0}, 4, {}};
  return state;
}

}  // namespace zuviz
