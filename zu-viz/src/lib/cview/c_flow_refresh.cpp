/*
 * Updates the flows in place in a single pass that reaches direct callers only, since walking a
 * routine again alters neither the contracts nor the changed set.
 */
#include "cview/c_flow_refresh.hpp"

#include <algorithm>

namespace zuviz {

void refresh_routine_flows(const FlowWalkContext& context, std::vector<RoutineFlow>& flows, std::size_t count,
                           const ContractsByAddress& contracts_by_address, const std::set<std::uint32_t>& changed) {
  const std::size_t n = std::min({count, context.unit.routines.size(), flows.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const RoutineRecord& routine = context.unit.routines[i];
    const bool calls_changed =
        !changed.empty() && std::ranges::any_of(routine.calls, [&](const FunctionCall& site) {
          // A site without a known target address never triggers a walk, even if it names a
          // symbol.
          return site.target && changed.contains(*site.target);
        });
    if (calls_changed) {
      flows[i] = analyse_routine_flow(context.unit, routine, contracts_by_address, context.contracts_by_name,
                                      context.resolver);
      // The fresh walk has already looked up the routine's contract.
      continue;
    }
    const auto contract = contracts_by_address.find(routine.address);
    if (contract != contracts_by_address.end()) {
      flows[i].contract = contract->second;
    } else {
      // Clears a contract left from an earlier round.
      flows[i].contract.reset();
    }
  }
}

}  // namespace zuviz
