#include "main/json_records.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "main/delivery.hpp"
#include "report/listing_records_json.hpp"
#include "report/program_report.hpp"

namespace zuviz::cli {
namespace {

std::string_view kind_word(AnnotationKind kind) {
  switch (kind) {
    case AnnotationKind::TrapCall:
      return "trap_call";
    case AnnotationKind::TrapArg:
      return "trap_arg";
    case AnnotationKind::HwReg:
      return "hw_reg";
    case AnnotationKind::TrapReturn:
      return "trap_return";
    case AnnotationKind::GfaLibrary:
      return "gfa_library";
    case AnnotationKind::GfaCall:
      return "gfa_call";
    case AnnotationKind::GfaArg:
      return "gfa_arg";
    case AnnotationKind::StosCall:
      return "stos_call";
  }
  return "trap_call";
}

nlohmann::json confidence_value(AnnotationConfidence confidence) {
  switch (confidence) {
    case AnnotationConfidence::Certain:
      return "certain";
    case AnnotationConfidence::Partial:
      return "partial";
    case AnnotationConfidence::ClassOnly:
      return "class_only";
    case AnnotationConfidence::None:
      break;
  }
  return nullptr;
}

nlohmann::json name_evidence_value(NameEvidence evidence) {
  switch (evidence) {
    case NameEvidence::TwoKind:
      return "two_kind";
    case NameEvidence::OneKind:
      return "one_kind";
    case NameEvidence::None:
      break;
  }
  return nullptr;
}

template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json annotation_record_to_json(const AnnotationRecord& record) {
  nlohmann::json j = nlohmann::json::object();
  j["addr"] = fmt::format("0x{:08X}", record.address);
  j["kind"] = kind_word(record.kind);
  j["trap"] = or_null(record.trap);
  j["call"] = or_null(record.call);
  j["arg"] = or_null(record.arg);
  j["decoded"] = or_null(record.decoded);
  j["detail"] = or_null(record.detail);
  j["opcode"] = or_null(record.opcode);
  j["value"] = or_null(record.value);
  j["text"] = record.text;
  j["confidence"] = confidence_value(record.confidence);
  j["name_evidence"] = name_evidence_value(record.name_evidence);
  return j;
}

JsonRecord json_function_tables(const TosProgram& program,
                                    std::optional<std::span<const AnnotationRecord>> annotations,
                                    std::optional<std::string_view> abi,
                                    std::optional<std::string_view> gfa_library,
                                    std::span<const FunctionRecord> functions,
                                    std::span<const FunctionDetail> function_details,
                                    std::span<const CAnnotation> c_annotations) {
  nlohmann::json j = nlohmann::json::object();
  j["input_kind"] = serialize_input_kind(program.kind);
  j["layout"] = serialize_section_layout(program);
  j["header"] = to_json_value(header_summary_of(program));
  j["symbol_count"] = program.symbols.size();
  j["reloc_count"] = program.relocs.size();
  j["symtab_discard"] = or_null(program.symtab_discard);
  j["symtab_motorola"] = program.dvp_table;
  if (abi) j["abi"] = *abi;
  if (gfa_library) j["gfa_library"] = *gfa_library;
  if (!functions.empty()) j["functions"] = to_json_array(functions);
  JsonRecord details = to_json_array(function_details);
  if (!details) return details;
  j["function_details"] = std::move(*details);
  j["c_annotations"] = to_json_array(c_annotations);
  if (annotations) {
    nlohmann::json list = nlohmann::json::array();
    for (const AnnotationRecord& record : *annotations) list.push_back(annotation_record_to_json(record));
    j["annotations"] = std::move(list);
  }
  return j;
}

bool lists_annotation_records(const DisOptions& options) {
  return options.annotate_traps || options.annotate_hw || options.annotate_gfa || options.annotate_stos;
}

void add_report_summary(RunState& state, nlohmann::json report) {
  push_value_summary(state.envelope, state.input_name, std::move(report));
}

}  // namespace zuviz::cli
