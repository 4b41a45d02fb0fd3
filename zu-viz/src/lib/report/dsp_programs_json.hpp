// The JSON form of the DSP56001 programs a report tells of: those stored in
// a 68k program, those its code uploads through the DSP host port, and the
// summary of a DSP input file. Objects print with their members in
// ascending byte order of key; each optional member has its own rule.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "dsp/dsp_program.hpp"
#include "dsp/dsp_program_summary.hpp"
#include "dsp/dsp_programs.hpp"

namespace zuviz {

// "direct_arguments", "initialised_table_candidate" (underscores, unlike
// the words of the text report).
nlohmann::json to_json_value(HostDspEvidence evidence);

// trap_addr, call.
nlohmann::json to_json_value(const DspProgramReference& reference);

// Every member; "dsp_origin" and "dsp_entry" null when unknown.
nlohmann::json to_json_value(const HostDspFinding& finding);

// Every member; "unresolved" null when the call was resolved.
nlohmann::json to_json_value(const HostDspTransfer& transfer);

// payloads, transfers, stats, limits.
nlohmann::json to_json_value(const HostDspReport& report);

// "referenced_by" and "host_transfer" only when present.
nlohmann::json to_json_value(const EmbeddedDspProgram& program);

// name, address.
nlohmann::json to_json_value(const DspEntry& entry);

// "entry" null without a start symbol; "symbols" is a count.
nlohmann::json to_json_value(const DspProgramSummary& summary);

nlohmann::json to_json_value(const DspAnnotationRow& row);

// The record of a DSP listing: the summary's members and, when rows are
// given, "annotations".
nlohmann::json dsp_listing_json(const DspProgramSummary& summary,
                                const std::optional<std::vector<DspAnnotationRow>>& rows);

}  // namespace zuviz
