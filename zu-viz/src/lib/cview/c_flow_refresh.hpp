// Bringing the flow records of a unit's routines up to date after some of
// their callees' contracts changed: the direct callers of a changed routine
// are walked again, every other flow only takes its routine's current
// contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_flow_walk.hpp"
#include "cview/c_view.hpp"

namespace zuviz {

// What a walk reads besides the routine and the contracts by address: the
// unit, the contracts of callees known by name, and the text reader.
struct FlowWalkContext {
  const FunctionDiscovery& unit;
  const ContractsByName& contracts_by_name;
  const CStringReader& resolver;
};

// For each of the first `count` routines of the unit (flow i belongs to
// routine i): a routine with a call site whose known target is in
// `changed` gets a fresh walk; any other flow's contract becomes the one
// `contracts_by_address` holds for its routine, or none. Flows past the end
// of either list are left alone.
void refresh_routine_flows(const FlowWalkContext& context, std::vector<RoutineFlow>& flows, std::size_t count,
                           const ContractsByAddress& contracts_by_address, const std::set<std::uint32_t>& changed);

}  // namespace zuviz
