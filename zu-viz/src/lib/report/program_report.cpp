#include "report/program_report.hpp"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "input/sniff.hpp"
#include "report/cpu_report_json.hpp"
#include "report/dsp_programs_json.hpp"
#include "report/json_envelope.hpp"
#include "report/json_lists.hpp"
#include "report/listing_records_json.hpp"
#include "report/program_findings_json.hpp"
#include "report/string_region_json.hpp"

namespace zuviz {

using nlohmann::json;

namespace {

json finite_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

}  // namespace

std::string_view cycle_model_name(vq::m68k::CpuModel model) {
  switch (model) {
    case vq::m68k::CpuModel::M68000: return "M68000";
    case vq::m68k::CpuModel::M68010: return "M68010";
    case vq::m68k::CpuModel::M68020: return "M68020";
    case vq::m68k::CpuModel::M68030: return "M68030";
    case vq::m68k::CpuModel::M68040: return "M68040";
    case vq::m68k::CpuModel::M68060: return "M68060";
    default: break;
  }
  // The views time only the models above; ColdFire has no timing model.
  return "M68000";
}

HeaderSummary header_summary_of(const TosProgram& program) {
  return HeaderSummary{.text_size = program.text_size,
                       .data_size = program.data_size,
                       .bss_size = program.bss_size,
                       .sym_size = program.sym_size,
                       .flags = program.prgflags,
                       .has_relocs = program.has_relocs,
                       .symtab_type = program.reserved};
}

SectionLayout section_layout_of(const TosProgram& program) {
  return SectionLayout{.text_start = program.text_start,
                       .text_end = program.text_end,
                       .data_start = program.data_start,
                       .data_end = program.data_end,
                       .bss_start = program.bss_start,
                       .bss_end = program.bss_end};
}

json to_json_value(SymbolSegment segment) {
  switch (segment) {
    case SymbolSegment::Text:
      return "Text";
    case SymbolSegment::Data:
      return "Data";
    case SymbolSegment::Bss:
      return "Bss";
    case SymbolSegment::Abs:
      return "Abs";
    case SymbolSegment::Unknown:
      break;
  }
  return "Unknown";
}

json to_json_value(const HeaderSummary& header) {
  json j = json::object();
  j["text_size"] = header.text_size;
  j["data_size"] = header.data_size;
  j["bss_size"] = header.bss_size;
  j["sym_size"] = header.sym_size;
  j["flags"] = header.flags;
  j["has_relocs"] = header.has_relocs;
  j["symtab_type"] = header.symtab_type;
  return j;
}

json to_json_value(const PrgFlagsReport& flags) {
  json j = json::object();
  j["raw"] = flags.raw;
  j["fastload"] = flags.fastload;
  j["ttram_load"] = flags.ttram_load;
  j["ttram_mem"] = flags.ttram_mem;
  j["shared_library"] = flags.shared_library;
  j["mem_protect"] = flags.mem_protect;
  j["shared_text"] = flags.shared_text;
  j["tpa_nibble"] = flags.tpa_nibble;
  j["tpa_bytes"] = flags.tpa_bytes;
  j["has_reserved_bits"] = flags.has_reserved_bits;
  return j;
}

json to_json_value(const SectionLayout& layout) {
  json j = json::object();
  j["text_start"] = layout.text_start;
  j["text_end"] = layout.text_end;
  j["data_start"] = layout.data_start;
  j["data_end"] = layout.data_end;
  j["bss_start"] = layout.bss_start;
  j["bss_end"] = layout.bss_end;
  return j;
}

json to_json_value(const SectionDiagnostics& diagnostics) {
  json j = json::object();
  j["text_entropy"] = finite_or_null(diagnostics.text_entropy);
  j["data_entropy"] = finite_or_null(diagnostics.data_entropy);
  j["high_entropy"] = diagnostics.high_entropy;
  j["relocs_per_kb"] = finite_or_null(diagnostics.relocs_per_kb);
  j["low_reloc_density"] = diagnostics.low_reloc_density;
  return j;
}

json to_json_value(const ProgramSymbol& symbol) {
  json j = json::object();
  j["name"] = symbol.name;
  j["segment"] = to_json_value(symbol.segment);
  j["global"] = symbol.global;
  j["value"] = symbol.value;
  j["type_word"] = symbol.type_word;
  return j;
}

json to_json_value(const CycleEntry& entry) {
  json j = json::object();
  j["address"] = entry.address;
  j["name"] = entry.name;
  j["cycles"] = entry.cycles;
  return j;
}

json to_json_value(const ReportCounts& counts) {
  json j = json::object();
  j["symbols"] = counts.symbols;
  j["relocs"] = counts.relocs;
  j["functions"] = counts.functions;
  j["strings"] = counts.strings;
  return j;
}

json to_json_value(const DebugLine& line) {
  json j = json::object();
  j["file"] = line.file;
  j["line"] = line.line;
  j["address"] = line.address;
  return j;
}

json to_json_value(const ProgramReport& r) {
  json j = json::object();
  j["schema"] = r.schema;
  j["kind"] = input_kind_name(r.kind);
  if (r.header) j["header"] = to_json_value(*r.header);
  if (r.prgflags) j["prgflags"] = to_json_value(*r.prgflags);
  if (r.layout) j["layout"] = to_json_value(*r.layout);
  if (r.section_diagnostics) j["section_diagnostics"] = to_json_value(*r.section_diagnostics);
  if (r.symbols) j["symbols"] = json_array_of(*r.symbols);
  if (r.relocs) j["relocs"] = *r.relocs;
  if (r.functions) j["functions"] = to_json_array(*r.functions);
  if (r.cycles) j["cycles"] = json_array_of(*r.cycles);
  if (r.strings) j["strings"] = json_array_of(*r.strings);
  if (r.cpu) j["cpu"] = cpu_report_to_json(*r.cpu);
  if (r.regions) j["regions"] = json_array_of(*r.regions);
  if (r.counts) j["counts"] = to_json_value(*r.counts);
  if (r.symtab_discard) j["symtab_discard"] = *r.symtab_discard;
  if (r.embedded_dsp) j["embedded_dsp"] = json_array_of(*r.embedded_dsp);
  if (r.host_dsp) j["host_dsp"] = to_json_value(*r.host_dsp);
  if (r.stos) j["stos"] = to_json_value(*r.stos);
  if (r.gfa) j["gfa"] = to_json_value(*r.gfa);
  if (r.hw) j["hw"] = to_json_value(*r.hw);
  j["symtab_motorola"] = r.symtab_motorola;
  if (r.debug_lines) j["debug_lines"] = json_array_of(*r.debug_lines);
  if (r.alcyon_invalid_relocs) j["alcyon_invalid_relocs"] = *r.alcyon_invalid_relocs;
  return j;
}

json program_summary_value(const ProgramReport& report) {
  return summary_value_from_report(to_json_value(report));
}

void push_program_summary(std::optional<JsonEnvelope>& envelope, std::string_view source,
                          const ProgramReport& report) {
  if (!envelope) return;
  push_inspect_summary(*envelope, source, program_summary_value(report));
}

}  // namespace zuviz
