// A library routine's prototype laid out under a compiler-neutral stack ABI,
// kept only when it covers every incoming stack slot that the routine reads:
// for a routine whose name is known but whose compiler is not, the reads
// can tell which integer width its prototype was built with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "crt/lib_signatures.hpp"
#include "crt/library_prototypes.hpp"

namespace zuviz {

// An incoming stack slot that a routine reads: its offset from the stack
// pointer at entry and its width.
using IncomingSlot = std::pair<std::int64_t, std::uint8_t>;

// "callee-observed stack layout; compiler unknown": every argument on the
// stack in even slots of at least 2 bytes, `int_bytes` wide integers, the
// helpers' two data registers, and no result conventions assumed.
AbiProfile callee_stack_layout_profile(std::uint8_t int_bytes);

// The prototype of `signature`'s routine under that profile (standard
// calling variant), with the result location of `reference`, and the stack
// balance and, for a balanced routine, the changed registers that `flow`
// observed. Nothing when no prototype is known, or when a slot of `slots`
// lies outside every stack parameter.
std::optional<FunctionContract> contract_from_callee_stack_layout(
    const LibrarySignature& signature, const FunctionContract& reference, const RoutineFlow& flow,
    std::span<const IncomingSlot> slots, std::uint8_t int_bytes,
    const PrototypeSource& prototypes = library_prototypes());

}  // namespace zuviz
