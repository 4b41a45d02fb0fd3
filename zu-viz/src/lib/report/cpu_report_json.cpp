/*
 * Builds the JSON objects of the processor report, one for the totals and one for each listed
 * instruction.
 */
#include "report/cpu_report_json.hpp"

#include <nlohmann/json.hpp>

namespace zuviz {

nlohmann::json cpu_requirement_to_json(const CpuRequirement& requirement) {
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
  return {{"address", requirement.address},
          {"mnemonic", requirement.mnemonic},
          {"min_cpu", requirement.min_cpu},
          {"reason", requirement.reason}};
}

nlohmann::json cpu_report_to_json(const CpuReport& report) {
  nlohmann::json insns = nlohmann::json::array();
  for (const CpuRequirement& requirement : report.non_68000_insns) {
    insns.push_back(cpu_requirement_to_json(requirement));
  }
  // The count is copied from its own field, not taken from the length of the array.
  return {{"min_cpu", report.min_cpu},
          {"requires_fpu", report.requires_fpu},
          {"total_insns", report.total_insns},
          {"non_68000_count", report.non_68000_count},
          {"non_68000_insns", std::move(insns)},
          {"covered_bytes", report.covered_bytes},
          {"section_bytes", report.section_bytes}};
}

}  // namespace zuviz
