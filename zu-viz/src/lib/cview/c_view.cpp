#include "cview/c_view.hpp"

namespace zuviz {

std::vector<CAnnotation> render_c_view(const FunctionDiscovery&, const CStringReader&,
                                       std::span<const std::uint32_t>) {
  // PENDING: the C-like rendering of routines replaces this; until it exists
  // no routine has findings to show.
  return {};
}

std::expected<void, DisError> apply_c_contracts(std::vector<FunctionDiscovery>&,
                                                std::span<const FunctionContract> contracts,
                                                const CStringReader&) {
  // PENDING: the calling-contract checker of the C run-time recognition
  // replaces this. Without contracts there is nothing to check; a contract
  // list cannot be checked yet, and saying so is the honest answer.
  if (contracts.empty()) return {};
  return std::unexpected(DisError::message("C contracts are not available in this build"));
}

}  // namespace zuviz
