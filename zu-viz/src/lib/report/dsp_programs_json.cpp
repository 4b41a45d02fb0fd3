/*
 * Writes DSP programs, host-port transfers and listing summaries as JSON. The records form a tree:
 * a report holds findings and transfers, a stored program may carry its reference and its
 * transfer, and a listing is a summary with optional rows added. Each level calls the
 * to_json_value overload of the level below, and keys are fixed here, some of them differing from
 * the field names.
 */
#include "report/dsp_programs_json.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "report/json_lists.hpp"
#include "report/program_parts_json.hpp"

namespace zuviz {

using nlohmann::json;

namespace {

// Presence decides, so an origin or entry of 0 prints as 0 and not as null.
json or_null(const std::optional<std::uint32_t>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

// Any value other than InitialisedTableCandidate prints as "direct_arguments", so a new kind of
// evidence needs its own branch.
json to_json_value(HostDspEvidence evidence) {
  return evidence == HostDspEvidence::InitialisedTableCandidate ? "initialised_table_candidate"
                                                                : "direct_arguments";
}

json to_json_value(const DspProgramReference& reference) {
  json j = json::object();
  j["trap_addr"] = reference.trap_address;
  j["call"] = reference.call_name;
  return j;
}

json to_json_value(const HostDspFinding& finding) {
  json j = json::object();
  j["offset"] = finding.offset;
  j["guest_addr"] = finding.address;
  j["length"] = finding.length;
  j["words"] = finding.words;
  j["encoding"] = finding.encoding;
  j["source_stride"] = finding.source_stride;
  j["byte_lanes"] = finding.byte_lanes;
  j["skipped_bytes_zero"] = finding.skipped_bytes_zero;
  j["purpose"] = to_json_value(finding.purpose);
  j["evidence"] = to_json_value(finding.evidence);
  j["dsp_origin"] = or_null(finding.dsp_origin);
  j["dsp_entry"] = or_null(finding.dsp_entry);
  j["decode"] = to_json_value(finding.decode);
  j["classification"] = to_json_value(finding.classification);
  j["callers"] = finding.callers;
  j["initialisation_sites"] = finding.initialisation_sites;
  return j;
}

json to_json_value(const HostDspTransfer& transfer) {
  json j = json::object();
  j["caller"] = transfer.caller;
  j["uploader"] = transfer.uploader;
  j["interface"] = transfer.interface;
  j["host_base"] = transfer.host_base;
  j["source_stride"] = transfer.source_stride;
  j["byte_lanes"] = transfer.byte_lanes;
  j["payload_offsets"] = transfer.payload_offsets;
  j["unresolved"] = transfer.unresolved ? json(*transfer.unresolved) : json(nullptr);
  j["evidence"] = transfer.evidence;
  return j;
}

json to_json_value(const HostDspReport& report) {
  json j = json::object();
  j["payloads"] = json_array_of(report.findings);
  j["transfers"] = json_array_of(report.transfers);
  j["stats"] = to_json_value(report.stats);
  j["limits"] = report.limits;
  return j;
}

// The address, length and format come from the nested finding, while the offset, entry and word
// counts belong to the program itself. The result is one flat object.
json to_json_value(const EmbeddedDspProgram& program) {
  json j = json::object();
  j["offset"] = program.offset;
  // Every program this record holds was found at a 68k address.
  j["guest_addr"] = program.finding.address;
  j["length"] = program.finding.byte_size;
  j["format"] = program.finding.format;
  j["entry"] = program.entry;
  j["p_words"] = program.p_words;
  j["x_words"] = program.x_words;
  j["y_words"] = program.y_words;
  // These two keys are left out when there is nothing to tell, unlike "entry" in the summary,
  // which is written as null. A reader has to test for the key, not for null.
  if (program.reference) j["referenced_by"] = to_json_value(*program.reference);
  if (program.host_transfer) j["host_transfer"] = to_json_value(*program.host_transfer);
  return j;
}

json to_json_value(const DspEntry& entry) {
  json j = json::object();
  j["name"] = entry.name;
  j["address"] = entry.address;
  return j;
}

json to_json_value(const DspProgramSummary& summary) {
  json j = json::object();
  j["format"] = summary.format;
  j["entry"] = summary.entry ? to_json_value(*summary.entry) : json(nullptr);
  j["p_words"] = summary.p_words;
  j["x_words"] = summary.x_words;
  j["y_words"] = summary.y_words;
  j["symbols"] = summary.symbols;
  return j;
}

json to_json_value(const DspAnnotationRow& row) { return vq::dsp_dis::serialize_dsp_annotation_row(row); }

// Rows are added to the summary object itself, not nested beside it. Without rows the key
// "annotations" is missing; a present but empty list still writes it.
json dsp_listing_json(const DspProgramSummary& summary, const std::optional<std::vector<DspAnnotationRow>>& rows) {
  json j = to_json_value(summary);
  if (rows) j["annotations"] = vq::dsp_dis::serialize_dsp_annotation_rows(*rows);
  return j;
}

}  // namespace zuviz
