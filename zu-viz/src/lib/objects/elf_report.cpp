#include "objects/elf_report.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "report/cpu_report_json.hpp"
#include "report/json_envelope.hpp"
#include "report/json_lists.hpp"
#include "report/listing_records_json.hpp"
#include "report/string_region_json.hpp"

namespace zuviz {

using nlohmann::json;

json to_json_value(const ElfHeaderInfo& header) {
  json j = json::object();
  j["e_type"] = header.e_type;
  j["type_name"] = std::string(vq::link::e_type_name(header.e_type));
  j["entry"] = header.entry;
  return j;
}

json to_json_value(const vq::link::SectionRow& section) {
  json j = json::object();
  j["name"] = section.name;
  j["kind"] = std::string(section.kind);
  j["addr"] = section.addr;
  j["size"] = section.size;
  j["align"] = section.align;
  j["flags"] = section.flags;
  return j;
}

json to_json_value(const vq::link::SymbolRow& symbol) {
  json j = json::object();
  j["name"] = symbol.name;
  j["value"] = symbol.value;
  j["size"] = symbol.size;
  j["bind"] = std::string(symbol.binding);
  j["section"] = symbol.section;
  return j;
}

json to_json_value(const vq::link::RelocRow& reloc) {
  json j = json::object();
  j["section"] = reloc.section;
  j["offset"] = reloc.offset;
  j["symbol"] = reloc.symbol;
  j["rtype"] = std::string(reloc.type);
  j["addend"] = reloc.addend;
  return j;
}

json to_json_value(const ElfReport& r) {
  json j = json::object();
  j["schema"] = r.schema;
  j["kind"] = r.kind;
  if (r.header) j["header"] = to_json_value(*r.header);
  if (r.sections) j["sections"] = json_array_of(*r.sections);
  if (r.symbols) j["symbols"] = json_array_of(*r.symbols);
  if (r.relocs) j["relocs"] = json_array_of(*r.relocs);
  if (r.functions) j["functions"] = to_json_array(*r.functions);
  if (r.cycles) j["cycles"] = json_array_of(*r.cycles);
  if (r.strings) j["strings"] = json_array_of(*r.strings);
  if (r.cpu) j["cpu"] = cpu_report_to_json(*r.cpu);
  if (r.counts) j["counts"] = to_json_value(*r.counts);
  return j;
}

json elf_summary_value(const ElfReport& report) { return summary_value_from_report(to_json_value(report)); }

void push_elf_summary(std::optional<JsonEnvelope>& envelope, std::string_view source, const ElfReport& report) {
  if (!envelope) return;
  push_inspect_summary(*envelope, source, elf_summary_value(report));
}

}  // namespace zuviz
