// The JSON form of the minimum-processor report: the members of
// `CpuReport` and `CpuRequirement` under their own names (objects keep
// their keys sorted, like every report record).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "classify/min_cpu.hpp"

namespace zuviz {

nlohmann::json cpu_requirement_to_json(const CpuRequirement& requirement);

nlohmann::json cpu_report_to_json(const CpuReport& report);

}  // namespace zuviz
