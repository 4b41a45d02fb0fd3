// The memory model through which the C flow evaluator reads and writes a
// path state: registers, the routine's own stack as slots keyed by their
// offset from the entry stack pointer (the 68000's big-endian layout decides
// which part of a wider slot a narrower read sees), incoming arguments as
// entry_stack values, and effective addresses as symbolic values with the
// post-increment and pre-decrement applied as they are computed.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <vq/m68k/model.hpp>

#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_flow_state.hpp"

namespace zuviz {

// The register `number` (above 7 counts as 7) of `bank` now holds `value`.
void set_register(PathState& state, RegisterBank bank, std::uint8_t number, SymbolicValue value);

// The `bytes`-wide value at entry offset `offset`: a stored slot, the
// low-order part of a wider one, unknown over part of a slot, or the
// routine's incoming argument where nothing was stored.
SymbolicValue read_stack_slot(const PathState& state, std::int64_t offset, std::uint8_t bytes, std::uint32_t at);

// Stores `value` at `offset`, dropping every slot that shares a byte with it.
void write_stack_slot(PathState& state, std::int64_t offset, SymbolicValue value);

// The address the operand designates (width 4); (An)+ and -(An) step An by
// `bytes` (by 2 for a byte through A7).
SymbolicValue effective_address(PathState& state, const vq::m68k::Operand& operand, std::uint8_t bytes,
                                std::uint32_t at);

// The `bytes`-wide value the operand reads.
SymbolicValue read_operand(PathState& state, const vq::m68k::Operand& operand, std::uint8_t bytes,
                           std::uint32_t at);

// Stores `value` through the operand: into a register, a stack slot, or as
// a memory write of `flow` (which empties the stack map unless the
// destination is an absolute address).
void write_operand(PathState& state, const vq::m68k::Operand& operand, SymbolicValue value, std::uint32_t at,
                   RoutineFlow& flow);

// Moves A7 by `delta`; A7 becomes unknown unless it holds a stack address.
void adjust_stack_pointer(PathState& state, std::int64_t delta, std::uint32_t at);

// The (slot bytes, padding bytes) of a `size`-byte stack argument under the
// profile: defined for sizes 1 to 16 and stack alignments 1, 2 and 4.
std::optional<std::pair<std::uint32_t, std::uint32_t>> stack_slot_of(const AbiProfile& profile, std::uint32_t size);

// The address LEA loads: the relocated symbol's address when the operand
// carries one, else the effective address.
SymbolicValue lea_value(const std::optional<SymbolicAddress>& symbol, PathState& state,
                        const vq::m68k::Operand& operand, std::uint32_t at);

// What PEA pushes: as lea_value, except that an absolute short address is
// pushed as the sign-extended number.
SymbolicValue pea_value(const std::optional<SymbolicAddress>& symbol, PathState& state,
                        const vq::m68k::Operand& operand, std::uint32_t at);

// The value a contract location designates at a call: a register, or a
// stack location counted from the callee's entry stack pointer (the call's
// return address included).
SymbolicValue value_at_contract_location(const PathState& state, const ValueLocation& location, std::uint8_t bytes,
                                         std::uint32_t at);

}  // namespace zuviz
