#include "cview/call_result_flow.hpp"

namespace zuviz {

std::vector<AddressComment> annotate_call_result_flow(const LibraryCallSite& site,
                                                      std::string_view routine) {
  // PENDING: the result-flow analysis of the C-like rendering replaces this;
  // until it exists no result use is commented.
  (void)site;
  (void)routine;
  return {};
}

std::vector<ResultUse> annotate_call_result_flow(std::size_t call_index, std::span<const std::uint32_t> instructions,
                                                 const RoutineRecord& routine, const FunctionDiscovery& unit,
                                                 const std::set<std::uint32_t>& block_starts,
                                                 const LibrarySignature& signature,
                                                 std::optional<std::int64_t> evaluated_result,
                                                 std::optional<Register> result_register) {
  // PENDING: the same result-flow analysis, over the routine's own
  // instructions and blocks; until it exists no result use is commented.
  (void)call_index;
  (void)instructions;
  (void)routine;
  (void)unit;
  (void)block_starts;
  (void)signature;
  (void)evaluated_result;
  (void)result_register;
  return {};
}

}  // namespace zuviz
