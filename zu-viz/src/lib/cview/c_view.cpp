#include "cview/c_view.hpp"

#include "cview/c_flow_walk.hpp"

namespace zuviz {

std::vector<CAnnotation> render_c_view(const FunctionDiscovery&, const CStringReader&,
                                       std::span<const std::uint32_t>) {
  // PENDING: the C-like rendering of routines replaces this; until it exists
  // no routine has findings to show.
  return {};
}

std::expected<void, DisError> apply_c_contracts(std::vector<FunctionDiscovery>& discoveries,
                                                std::span<const FunctionContract> contracts,
                                                const CStringReader& read_string) {
  // PENDING: the calling-contract checker of the C run-time recognition and
  // the contract inference replace this. Until then every routine gets the
  // flow that the walk finds without any contract; a contract list cannot
  // be checked yet, and saying so is the honest answer.
  if (!contracts.empty()) return std::unexpected(DisError::message("C contracts are not available in this build"));
  for (FunctionDiscovery& unit : discoveries) {
    std::vector<RoutineFlow> flows = analyse_unit_flows(unit, {}, {}, read_string);
    for (std::size_t i = 0; i < flows.size() && i < unit.routines.size(); ++i) {
      unit.routines[i].c_facts = std::move(flows[i]);
    }
  }
  return {};
}

}  // namespace zuviz
