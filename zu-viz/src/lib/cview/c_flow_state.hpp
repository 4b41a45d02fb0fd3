// The symbolic machine state in which one instruction of a routine starts:
// what every register holds, which comparison the condition codes describe
// and what the routine has stored in its own stack frame. The flow walk keeps
// one per instruction address; the evaluator changes one in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "cview/stack_slots.hpp"

namespace zuviz {

// The comparison whose outcome the condition codes hold.
struct PendingCompare {
  SymbolicValue left;   // CMP's destination, TST's operand, or an operation's result
  SymbolicValue right;  // CMP's source, or constant 0 for a test and a result
  std::uint32_t compare_at = 0;
  bool zero_test = false;      // against zero by TST or a result: PL and MI mean something
  bool equality_only = false;  // an addition's or subtraction's flags: only EQ and NE do
  std::uint8_t bytes = 0;
  // Whole values on both sides, evidence included.
  friend bool operator==(const PendingCompare&, const PendingCompare&) = default;
};

// D0-D7, A0-A7, FP0-FP7.
inline constexpr std::size_t kPathRegisters = 24;
inline constexpr std::size_t kStackPointerIndex = 15;

struct PathState {
  std::array<SymbolicValue, kPathRegisters> registers;
  std::optional<PendingCompare> compare;
  // Stored slots by offset from the entry stack pointer (the offsets of
  // entry_stack and stack_address); a slot covers its offset up to offset +
  // width - 1 and slots never overlap. Copies share what they do not change.
  StackSlots stack;
  // The stack contents were lost: a slot the map lacks no longer reads as
  // the routine's input.
  bool stack_unknown = false;
};

// The index of a register in PathState::registers; numbers above 7 count as 7.
std::size_t register_index(Register reg);

// The state at a routine's entry: every register holds its entry value (FP
// registers 12 bytes wide), A7 the stack address 0; nothing pending, nothing
// stored.
PathState initial_state();

}  // namespace zuviz
