#include "report/program_parts_json.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace zuviz {

using nlohmann::json;

json to_json_value(const CpxHeader& header) {
  json j = json::object();
  j["magic"] = header.magic;
  j["flags"] = header.flags;
  j["set_only"] = header.set_only;
  j["boot_init"] = header.boot_init;
  j["resident"] = header.resident;
  j["cpx_id"] = header.cpx_id;
  j["cpx_version"] = header.cpx_version;
  j["icon_text"] = header.icon_text;
  j["title"] = header.title;
  return j;
}

json to_json_value(const UploadStats& stats) {
  json j = json::object();
  j["decoded_instructions"] = stats.decoded_instructions;
  j["routines_analysed"] = stats.routines_analysed;
  j["summary_hits"] = stats.summary_hits;
  j["routine_instruction_visits"] = stats.routine_instruction_visits;
  j["reset_instruction_visits"] = stats.reset_instruction_visits;
  j["payload_words_decoded"] = stats.payload_words_decoded;
  j["upload_windows_exhausted"] = stats.upload_windows_exhausted;
  j["inline_loops_analysed"] = stats.inline_loops_analysed;
  j["inline_instruction_visits"] = stats.inline_instruction_visits;
  j["helper_instruction_visits"] = stats.helper_instruction_visits;
  j["nested_images_analysed"] = stats.nested_images_analysed;
  return j;
}

json to_json_value(UploadPurpose purpose) {
  switch (purpose) {
    case UploadPurpose::BootstrapCodeCandidate:
      return "bootstrap_code_candidate";
    case UploadPurpose::CodeCandidate:
      return "code_candidate";
    case UploadPurpose::Unknown:
      break;
  }
  return "unknown";
}

json to_json_value(const PayloadDecodeStats& stats) {
  json j = json::object();
  j["instructions"] = stats.instructions;
  j["illegal"] = stats.illegal;
  j["truncated"] = stats.truncated;
  return j;
}

json to_json_value(const PayloadRegion& region) {
  json j = json::object();
  j["start"] = region.start;
  j["end"] = region.end;
  j["code"] = region.code;
  return j;
}

json to_json_value(const PayloadClassification& c) {
  json j = json::object();
  j["code_candidate"] = c.code_candidate;
  j["vector_table_candidate"] = c.vector_table_candidate;
  j["instructions"] = c.instructions;
  j["non_nop"] = c.non_nop;
  j["internal_targets"] = c.internal_targets;
  j["external_targets"] = c.external_targets;
  j["backward_branches"] = c.backward_branches;
  j["calls"] = c.calls;
  j["returns"] = c.returns;
  j["do_loops"] = c.do_loops;
  j["peripheral_accesses"] = c.peripheral_accesses;
  j["invalid_paths"] = c.invalid_paths;
  j["conflicting_boundaries"] = c.conflicting_boundaries;
  j["code_word_count"] = c.code_word_count;
  json regions = json::array();
  for (const PayloadRegion& region : c.regions) regions.push_back(to_json_value(region));
  j["regions"] = std::move(regions);
  return j;
}

}  // namespace zuviz
