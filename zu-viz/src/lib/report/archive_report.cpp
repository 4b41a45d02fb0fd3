#include "report/archive_report.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "report/json_envelope.hpp"
#include "report/listing_records_json.hpp"

namespace zuviz {

using nlohmann::json;

json to_json_value(const ArchiveMemberSummary& member) {
  json j = json::object();
  j["name"] = member.name;
  j["kind"] = member.kind;
  j["bytes"] = member.bytes;
  return j;
}

json to_json_value(const ArchiveReport& report) {
  json j = json::object();
  j["schema"] = report.schema;
  j["kind"] = report.kind;
  json members = json::array();
  for (const ArchiveMemberSummary& member : report.members) members.push_back(to_json_value(member));
  j["members"] = std::move(members);
  if (!report.warnings.empty()) j["warnings"] = report.warnings;
  return j;
}

JsonRecord to_json_value(const ArchiveMemberDetail& detail) {
  JsonRecord function_details = to_json_array(std::span<const FunctionDetail>(detail.function_details));
  if (!function_details) return function_details;
  json j = json::object();
  j["index"] = detail.index;
  j["name"] = detail.name;
  j["c_annotations"] = to_json_array(std::span<const CAnnotation>(detail.c_annotations));
  j["function_details"] = std::move(*function_details);
  j["error"] = detail.error ? json(*detail.error) : json(nullptr);
  return j;
}

JsonRecord to_json_array(std::span<const ArchiveMemberDetail> details) {
  json a = json::array();
  for (const ArchiveMemberDetail& detail : details) {
    JsonRecord converted = to_json_value(detail);
    if (!converted) return converted;
    a.push_back(std::move(*converted));
  }
  return a;
}

json archive_summary_value(const ArchiveReport& report) {
  return summary_value_from_report(to_json_value(report));
}

void push_archive_summary(std::optional<JsonEnvelope>& envelope, std::string_view source,
                          const ArchiveReport& report) {
  if (!envelope) return;
  push_inspect_summary(*envelope, source, archive_summary_value(report));
}

}  // namespace zuviz
