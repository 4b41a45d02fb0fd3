// A calling contract written from nothing but what a routine's flow record
// shows: the registers and incoming stack slots it reads are its parameters,
// a register that holds a value at every return is its result, writes
// through incoming pointers are its output ranges and writes to absolute
// addresses its global writes. The contract names no C declaration.
#pragma once

#include <optional>
#include <string_view>

#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// The ABI name and the source text of every contract made here.
inline constexpr std::string_view kObservedAbiName = "observed machine contract";
inline constexpr std::string_view kObservedContractSource =
    "observed incoming slots, local uses and machine exits; original C declaration unknown";

// The contract of routine `name` as `flow` shows it; none when the routine
// neither keeps its stack balanced nor never returns, reads something other
// than an incoming register or stack slot (0 to 65535), reads one slot with
// two widths, has more than 32 parameters, or has incoming stack parameters
// that overlap.
std::optional<FunctionContract> contract_from_observed_machine(std::string_view name, const RoutineFlow& flow);

}  // namespace zuviz
