// The JSON form of the records a listing run hands to its reports: the
// function list, the routine details, the findings of the C-like view, and
// the input kind and section layout of the loaded program. Every object is
// an ordered map, so its members print in ascending byte order of the keys.
#pragma once

#include <span>

#include <nlohmann/json_fwd.hpp>

#include "core/pipeline_records.hpp"
#include "input/sniff.hpp"
#include "report/c_flow_json.hpp"

namespace zuviz {

struct TosProgram;

// start, end, successors.
nlohmann::json to_json_value(const BasicBlock& block);

// address, and target and symbol (null when unknown), tail.
nlohmann::json to_json_value(const CallSite& call);

// address, section (only when the record has one), name, size.
nlohmann::json to_json_value(const FunctionRecord& record);

// Every member always, except section and c_facts (when present) and
// library_candidates (when not empty); evidence by reason name. Refused
// when its C facts are (see `to_json_value` of `RoutineFlow`).
JsonRecord to_json_value(const FunctionDetail& detail);

// section (null without), address, function, kind, certainty, text, evidence.
nlohmann::json to_json_value(const CAnnotation& annotation);

// The records as a JSON array, in their order.
nlohmann::json to_json_array(std::span<const FunctionRecord> records);
// Refused when one of the details is.
JsonRecord to_json_array(std::span<const FunctionDetail> details);
nlohmann::json to_json_array(std::span<const CAnnotation> annotations);

// "Tos", "Elf", ..., "Disk".
nlohmann::json serialize_input_kind(InputKind kind);

// text_start, text_end, data_start, data_end, bss_start, bss_end.
nlohmann::json serialize_section_layout(const TosProgram& program);

}  // namespace zuviz
