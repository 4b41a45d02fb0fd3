// The symbolic evaluator of the C flow analysis: the effect of one decoded
// 68k instruction on the path state of one program point, and what the
// instruction lets the analysis observe (the inputs it reads, the
// comparisons that steer conditional branches and sets, its accesses to the
// routine's stack frame, its writes to other memory). Calls and transfers to
// other routines go through the call step (cview/c_flow_calls.hpp).
//
// What it does not model precisely still has a sound effect: the registers
// the instruction changes become unknown, and a store it cannot place loses
// the stack contents and is recorded as an unmodelled memory operation.
//
// One deliberate limit: AND, OR and EOR of two values whose deeper operand
// already nests more than 2 levels give an unknown value instead of a
// further "and"/"or"/"xor" node (the limit the sum of two values keeps).
// Without it, EOR.L D1,D1 repeated doubles the value's tree each time and a
// few dozen instructions exhaust memory; with it, no value holds more than
// 15 nodes.
#pragma once

#include <cstdint>

#include "classify/function_discovery.hpp"
#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_flow_context.hpp"
#include "cview/c_flow_state.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The width in bytes of an instruction's operation: 1, 2 or 4 for integer
// sizes and single precision, 8 for double, 12 for extended and packed, 4
// without a size.
std::uint8_t operation_width(vq::m68k::InstructionSize size);

// Evaluates `insn` on `state` in place and appends what it observes to
// `flow` (which it may mark incomplete, never the reverse). `routine` is the
// routine being walked (its call sites decide which instructions are calls);
// `callee` is the contract found for the call site at this instruction, or
// null.
void eval_symbolic_instruction(const vq::m68k::DecodedInstruction& insn, PathState& state,
                               const RoutineRecord& routine, const FunctionContract* callee, RoutineFlow& flow,
                               const FlowEvalContext& context);

}  // namespace zuviz
