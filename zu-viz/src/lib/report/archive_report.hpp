// The report of a GNU ar archive (its members as the sniffer sees them and
// the reader's warnings), the per-member result of disassembling a whole
// archive, and their JSON form. Objects print with their members in
// ascending byte order of key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/c_annotation.hpp"
#include "core/pipeline_records.hpp"
#include "report/c_flow_json.hpp"

namespace zuviz {

struct JsonEnvelope;

struct ArchiveMemberSummary {
  std::string name;
  std::string kind;  // what the sniffer takes the member's bytes for, in display words
  std::uint64_t bytes = 0;
  friend bool operator==(const ArchiveMemberSummary&, const ArchiveMemberSummary&) = default;
};

struct ArchiveReport {
  std::uint32_t schema = 1;
  std::string kind = "Archive";
  std::vector<ArchiveMemberSummary> members;  // in archive order
  std::vector<std::string> warnings;
  friend bool operator==(const ArchiveReport&, const ArchiveReport&) = default;
};

// What disassembling one member of an archive gave.
struct ArchiveMemberDetail {
  std::uint64_t index = 0;  // position in the archive
  std::string name;
  std::vector<CAnnotation> c_annotations;
  std::vector<FunctionDetail> function_details;
  std::optional<std::string> error;  // why the member could not be disassembled
  friend bool operator==(const ArchiveMemberDetail&, const ArchiveMemberDetail&) = default;
};

// name, kind, bytes.
nlohmann::json to_json_value(const ArchiveMemberSummary& member);

// "members" always (also when empty); "warnings" only when there are any.
nlohmann::json to_json_value(const ArchiveReport& report);

// Every member; "error" null for a member that was disassembled. Refused
// when one of its function details is.
JsonRecord to_json_value(const ArchiveMemberDetail& detail);

// The "c_members" array of an archive's disassembly. Refused when one of
// the details is.
JsonRecord to_json_array(std::span<const ArchiveMemberDetail> details);

// The report's value as an inspect summary: without "schema", with "kind"
// under "input_kind".
nlohmann::json archive_summary_value(const ArchiveReport& report);

// Files the report as an inspect summary of `source` when the run has an
// envelope; without one the report is not converted.
void push_archive_summary(std::optional<JsonEnvelope>& envelope, std::string_view source,
                          const ArchiveReport& report);

}  // namespace zuviz
