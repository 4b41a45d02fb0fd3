// The flow analysis of one routine: a walk from its entry with one symbolic
// path state per instruction, joining the states where paths meet until
// nothing changes (or a budget runs out), then one evaluation of every
// reached instruction with its final state that records what the routine
// reads, calls, writes and compares, and what it leaves at its exits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/function_contract.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_view.hpp"

namespace zuviz {

using ContractsByAddress = std::map<std::uint32_t, FunctionContract>;
using ContractsByName = std::map<std::string, FunctionContract>;

// The walk's budgets: steps of the first phase, and stored states.
inline constexpr std::uint64_t kFlowStepBudget = 20000;
inline constexpr std::size_t kFlowStateBudget = 4096;

// The flow record of `routine`, one of `unit`'s routines. Callees' contracts
// come from the two tables (by the call site's target, then by its symbol);
// `resolver` reads the text that string arguments point at. It never fails:
// a stopped walk or a missing instruction marks the record incomplete.
RoutineFlow analyse_routine_flow(const FunctionDiscovery& unit, const RoutineRecord& routine,
                                 const ContractsByAddress& contracts_by_address,
                                 const ContractsByName& contracts_by_name, const CStringReader& resolver);

// analyse_routine_flow of every routine of `unit`, in the unit's order.
std::vector<RoutineFlow> analyse_unit_flows(const FunctionDiscovery& unit, const ContractsByAddress& contracts_by_address,
                                            const ContractsByName& contracts_by_name, const CStringReader& resolver);
// The same with the reader that knows no text.
std::vector<RoutineFlow> analyse_unit_flows(const FunctionDiscovery& unit, const ContractsByAddress& contracts_by_address,
                                            const ContractsByName& contracts_by_name);

}  // namespace zuviz
