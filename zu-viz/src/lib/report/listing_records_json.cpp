#include "report/listing_records_json.hpp"

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "input/tos_loader.hpp"
#include "report/json_lists.hpp"
#include "report/program_report.hpp"

namespace zuviz {
namespace {

std::string_view reason_name(FunctionReason reason) {
  switch (reason) {
    case FunctionReason::ProgramEntry:
      return "program_entry";
    case FunctionReason::GlobalSymbol:
      return "global_symbol";
    case FunctionReason::DirectCall:
      return "direct_call";
    case FunctionReason::AddressTaken:
      return "address_taken";
    case FunctionReason::LibraryIdentity:
      return "library_identity";
  }
  return "program_entry";
}

std::string_view c_kind_name(CAnnotationKind kind) {
  switch (kind) {
    case CAnnotationKind::Context:
      return "context";
    case CAnnotationKind::Function:
      return "function";
    case CAnnotationKind::Call:
      return "call";
    case CAnnotationKind::Argument:
      return "argument";
    case CAnnotationKind::Result:
      return "result";
    case CAnnotationKind::Effect:
      return "effect";
    case CAnnotationKind::Frame:
      return "frame";
    case CAnnotationKind::Condition:
      return "condition";
  }
  return "context";
}

std::string_view certainty_name(Certainty certainty) {
  switch (certainty) {
    case Certainty::Declared:
      return "declared";
    case Certainty::Observed:
      return "observed";
    case Certainty::Unresolved:
      return "unresolved";
  }
  return "unresolved";
}

}  // namespace

nlohmann::json to_json_value(const BasicBlock& block) {
  nlohmann::json j = nlohmann::json::object();
  j["start"] = block.start;
  j["end"] = block.end;
  j["successors"] = block.successors;
  return j;
}

nlohmann::json to_json_value(const CallSite& call) {
  nlohmann::json j = nlohmann::json::object();
  j["address"] = call.address;
  j["target"] = call.target ? nlohmann::json(*call.target) : nlohmann::json(nullptr);
  j["symbol"] = call.symbol ? nlohmann::json(*call.symbol) : nlohmann::json(nullptr);
  j["tail"] = call.tail;
  return j;
}

nlohmann::json to_json_value(const FunctionRecord& record) {
  nlohmann::json j = nlohmann::json::object();
  j["address"] = record.address;
  if (record.section) j["section"] = *record.section;
  j["name"] = record.name;
  j["size"] = record.size;
  return j;
}

JsonRecord to_json_value(const FunctionDetail& detail) {
  nlohmann::json j = nlohmann::json::object();
  j["address"] = detail.address;
  if (detail.section) j["section"] = *detail.section;
  j["name"] = detail.name;
  j["aliases"] = detail.aliases;
  nlohmann::json evidence = nlohmann::json::array();
  for (const FunctionReason reason : detail.evidence) evidence.push_back(reason_name(reason));
  j["evidence"] = std::move(evidence);
  j["blocks"] = json_array_of(detail.blocks);
  j["calls"] = json_array_of(detail.calls);
  j["returns"] = detail.returns;
  j["instructions"] = detail.instructions;
  j["code_bytes"] = detail.code_bytes;
  j["static_cycles_m68000"] = detail.static_cycles_m68000;
  if (!detail.library_candidates.empty()) j["library_candidates"] = detail.library_candidates;
  if (detail.c_facts) {
    JsonRecord facts = to_json_value(*detail.c_facts);
    if (!facts) return facts;
    j["c_facts"] = std::move(*facts);
  }
  j["incomplete"] = detail.incomplete;
  return j;
}

nlohmann::json to_json_value(const CAnnotation& annotation) {
  nlohmann::json j = nlohmann::json::object();
  j["section"] = annotation.section ? nlohmann::json(*annotation.section) : nlohmann::json(nullptr);
  j["address"] = annotation.address;
  j["function"] = annotation.function;
  j["kind"] = c_kind_name(annotation.kind);
  j["certainty"] = certainty_name(annotation.certainty);
  j["text"] = annotation.text;
  j["evidence"] = annotation.evidence;
  return j;
}

nlohmann::json to_json_array(std::span<const FunctionRecord> records) { return json_array_of(records); }

JsonRecord to_json_array(std::span<const FunctionDetail> details) {
  nlohmann::json a = nlohmann::json::array();
  for (const FunctionDetail& detail : details) {
    JsonRecord converted = to_json_value(detail);
    if (!converted) return converted;
    a.push_back(std::move(*converted));
  }
  return a;
}

nlohmann::json to_json_array(std::span<const CAnnotation> annotations) {
  return json_array_of(annotations);
}

nlohmann::json serialize_input_kind(InputKind kind) { return input_kind_name(kind); }

nlohmann::json serialize_section_layout(const TosProgram& program) {
  return to_json_value(section_layout_of(program));
}

}  // namespace zuviz
