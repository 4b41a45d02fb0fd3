// The call step of the C flow evaluator: what a call, or a transfer of
// control to another routine, does to the caller's path state and what it
// lets the analysis observe. The callee is known only through its calling
// contract, when it has one: the contract gives the arguments (and, for a
// printf-style callee, the format text types the extra ones), the memory the
// callee writes, the registers it changes, whether it keeps the stack
// pointer and where it leaves its result. A callee without a contract is
// unknown code: every register and the stack are lost.
#pragma once

#include <cstdint>

#include "classify/function_discovery.hpp"
#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_flow_context.hpp"
#include "cview/c_flow_state.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The width of a value of the C type: an integer's size (4 when open), 4 for
// a pointer, a float's size, an aggregate's size below 256 (4 otherwise), 4
// for an unknown or void type.
std::uint8_t c_type_width(const CType& type);

// True when the contract's source says the user declared it.
bool is_user_contract(const FunctionContract& contract);

// Evaluates the call site `site` at `insn` on `state`: appends to `flow` the
// inputs the target and the arguments reveal, the strings the call passes,
// its call fact and the memory the callee writes, in that order; then,
// unless the instruction is a conditional branch (which may not be taken),
// applies the callee's effect to `state`. A site marked `tail` reads its
// arguments as a jump leaves them: 4 bytes higher, with no return address
// pushed. `callee` is the contract found for the site, or null.
void eval_call_site(const vq::m68k::DecodedInstruction& insn, const FunctionCall& site, PathState& state,
                    const FunctionContract* callee, RoutineFlow& flow, const FlowEvalContext& context);

}  // namespace zuviz
