// Where the result of a library call goes: comments on the instructions
// after the call that read the result registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/function_contract.hpp"
#include "crt/call_annotations.hpp"
#include "crt/lib_signatures.hpp"

namespace zuviz {

// The form the run-time call-site pass asks: the call and the routine's name.
std::vector<AddressComment> annotate_call_result_flow(const LibraryCallSite& site,
                                                      std::string_view routine);

// An instruction after the call and what it does with the result, if anything.
using ResultUse = std::pair<std::uint32_t, std::optional<std::string>>;

// The form the C view asks: the call is `instructions[call_index]` of
// `routine` in `unit`; `block_starts` are the starts of the routine's blocks;
// `evaluated_result` is the call's result when it was worked out, and
// `result_register` the register to follow (D0 or A0; none follows nothing).
// The uses come in instruction order ("strlen result", "push strlen", ...).
std::vector<ResultUse> annotate_call_result_flow(std::size_t call_index, std::span<const std::uint32_t> instructions,
                                                 const RoutineRecord& routine, const FunctionDiscovery& unit,
                                                 const std::set<std::uint32_t>& block_starts,
                                                 const LibrarySignature& signature,
                                                 std::optional<std::int64_t> evaluated_result,
                                                 std::optional<Register> result_register);

}  // namespace zuviz
