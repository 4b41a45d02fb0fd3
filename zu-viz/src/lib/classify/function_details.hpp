// The routines of a function discovery in the forms the run's result hands
// out: the detailed record of each routine and the short function row.
#pragma once

#include <span>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/pipeline_records.hpp"

namespace zuviz {

// A routine in the form of the JSON function details.
FunctionDetail function_detail_of(const RoutineRecord& routine);
std::vector<FunctionDetail> function_details_of(std::span<const RoutineRecord> routines);

// One row (address, section, name, code bytes) per routine of the
// discoveries, in their order.
std::vector<FunctionRecord> function_rows(std::span<const FunctionDiscovery> discoveries);

}  // namespace zuviz
