#include "cview/c_view.hpp"

#include "cview/c_flow_infer.hpp"

namespace zuviz {

std::vector<CAnnotation> render_c_view(const FunctionDiscovery&, const CStringReader&,
                                       std::span<const std::uint32_t>) {
  // PENDING: the C-like rendering of routines replaces this; until it exists
  // no routine has findings to show.
  return {};
}

std::expected<void, DisError> apply_c_contracts(std::vector<FunctionDiscovery>& discoveries,
                                                std::span<const FunctionContract> contracts,
                                                const std::optional<AbiProfile>& abi,
                                                const CStringReader& read_string) {
  for (FunctionDiscovery& unit : discoveries) infer_routine_contract(unit, abi, read_string, {}, {});
  // PENDING: the user's contracts cannot be sorted into the units' tables
  // and checked yet; refusing a list of them is the honest answer, and
  // every routine keeps what the inference settled without them.
  if (!contracts.empty()) return std::unexpected(DisError::message("C contracts are not available in this build"));
  return {};
}

}  // namespace zuviz
