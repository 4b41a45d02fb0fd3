#include "objects/elf_report.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/dis_options.hpp"
#include "objects/object_code.hpp"
#include "objects/object_strings.hpp"
#include "report/cpu_report_json.hpp"
#include "report/json_envelope.hpp"
#include "report/json_lists.hpp"
#include "report/listing_records_json.hpp"
#include "report/program_report_builder.hpp"
#include "report/string_region_json.hpp"

namespace zuviz {

using nlohmann::json;
using vq::link::ObjectFile;
using vq::link::ObjectRows;
using vq::link::SectionIndex;

namespace {

constexpr std::uint32_t kExecutableFlag = 4;

bool is_code_section(const vq::link::ObjectSection& section) {
  return ((section.flags & kExecutableFlag) != 0 || section.name == ".text") && !section.data.empty();
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Where the walk of one section may start and where its items end.
std::vector<CpuSeed> cpu_seeds(const ObjectFile& object, std::size_t index) {
  const vq::link::ObjectSection& section = object.sections[index];
  const std::uint64_t start = section.addr;
  const std::uint64_t end = start + section.data.size();
  const auto inside = [&](std::uint64_t a) { return a % 2 == 0 && a >= start && a < end; };
  std::vector<CpuSeed> seeds;
  if (inside(object.entry)) seeds.push_back(CpuSeed{.address = object.entry, .entry = 1});
  seeds.push_back(CpuSeed{.address = section.addr, .entry = 1});
  for (const vq::link::ObjectSymbol& symbol : object.symbols) {
    if (symbol.section != SectionIndex::idx(static_cast<std::uint16_t>(index))) continue;
    // A relocatable object's values count from its section; a linked one's
    // are addresses unless they fall outside the section.
    const bool absolute = object.e_type != 1 && symbol.value >= start && symbol.value < end;
    const std::uint64_t address = absolute ? symbol.value : start + symbol.value;
    if (!inside(address)) continue;
    const auto a = static_cast<std::uint32_t>(address);
    const bool global = symbol.bind != vq::link::SymbolBinding::Local;
    seeds.push_back(CpuSeed{.has_end = symbol.size != 0 ? 1U : 0U,
                            .end = saturating_add(a, symbol.size),
                            .address = a,
                            .boundary = static_cast<std::uint8_t>(global && a != section.addr),
                            .entry = static_cast<std::uint8_t>(global)});
  }
  return seeds;
}

// The discovery of the reports, decoding for a 68030 with a 68882.
std::vector<FunctionDiscovery> report_analysis(const ObjectFile& object) {
  return analyse_object_code(object, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::M68882);
}

}  // namespace

CpuReport object_cpu_report(const ObjectFile& object, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  CpuReport report;
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    const vq::link::ObjectSection& section = object.sections[i];
    if (!is_code_section(section)) continue;
    const std::vector<CpuSeed> seeds = cpu_seeds(object, i);
    merge_cpu_reports(report, detect_min_cpu_section(section.data, static_cast<std::uint32_t>(section.data.size()),
                                                     section.addr, seeds, cpu, fpu));
  }
  return report;
}

std::vector<CycleEntry> cycle_rows(std::span<const FunctionDiscovery> discoveries, vq::m68k::CpuModel model) {
  const auto index = static_cast<std::size_t>(model);
  std::vector<CycleEntry> rows;
  for (const FunctionDiscovery& discovery : discoveries) {
    for (const RoutineRecord& routine : discovery.routines) {
      const std::uint32_t cycles =
          index < routine.static_cycles.size() ? routine.static_cycles[index] : routine.static_cycles_m68000;
      rows.push_back(CycleEntry{.address = routine.address, .name = routine.name, .cycles = cycles});
    }
  }
  return rows;
}

vq::m68k::CpuModel object_report_cycle_model(const ObjectFile& object,
                                             std::span<const FunctionDiscovery> report_analysis,
                                             const InspectSelection& selection) {
  DisOptions processor = default_dis_options();
  processor.cpu = cpu_model_of(selection.cpu_model, processor.cpu);
  processor.fpu = fpu_kind_of(selection.fpu_model, processor.fpu);
  processor.auto_target = selection.auto_target;
  if (!processor.auto_target) return object_cycle_model({}, processor);
  // The processor that follows the code is the one the listing's own
  // decoding needs; the reports decode for a 68030 with a 68882.
  if (processor.cpu == vq::m68k::CpuModel::M68030 && processor.fpu == vq::m68k::FpuKind::M68882) {
    return object_cycle_model(report_analysis, processor);
  }
  return object_cycle_model(analyse_object_code(object, processor.cpu, processor.fpu), processor);
}

std::vector<FunctionRecord> object_function_rows(const ObjectFile& object) {
  return function_rows(report_analysis(object));
}

std::vector<CycleEntry> object_cycle_rows(const ObjectFile& object, const InspectSelection& selection) {
  const std::vector<FunctionDiscovery> analysis = report_analysis(object);
  return cycle_rows(analysis, object_report_cycle_model(object, analysis, selection));
}

FunctionRecord symbol_function_row(const vq::link::SymbolRow& symbol,
                                   const std::map<std::string, std::uint32_t>& section_sizes,
                                   const SectionSymbolValues& section_values) {
  FunctionRecord row{.address = symbol.value, .section = symbol.section, .name = symbol.name, .size = 0};
  std::uint32_t end = 0;
  if (const auto size = section_sizes.find(symbol.section); size != section_sizes.end()) end = size->second;
  if (const auto values = section_values.find(symbol.section); values != section_values.end()) {
    const auto next = std::upper_bound(values->second.begin(), values->second.end(), symbol.value);
    if (next != values->second.end()) end = *next;
  }
  row.size = end > symbol.value ? end - symbol.value : 0;
  return row;
}

std::vector<FunctionRecord> text_symbol_function_rows(const ObjectRows& rows) {
  const std::map<std::string, std::uint32_t> sizes = vq::link::text_section_sizes(rows);
  if (sizes.empty()) return {};
  std::vector<const vq::link::SymbolRow*> kept;
  for (const vq::link::SymbolRow& symbol : rows.symbols) {
    if (!symbol.name.empty() && sizes.contains(symbol.section)) kept.push_back(&symbol);
  }
  std::sort(kept.begin(), kept.end(), [](const vq::link::SymbolRow* a, const vq::link::SymbolRow* b) {
    return std::tie(a->section, a->value, a->name) < std::tie(b->section, b->value, b->name);
  });
  SectionSymbolValues values;
  for (const vq::link::SymbolRow* symbol : kept) values[symbol->section].push_back(symbol->value);
  for (auto& [section, list] : values) {
    // Already sorted by value within a section.
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  std::vector<FunctionRecord> result;
  result.reserve(kept.size());
  for (const vq::link::SymbolRow* symbol : kept) result.push_back(symbol_function_row(*symbol, sizes, values));
  return result;
}

ElfReport build_object_report(const ObjectRows& rows, std::string_view kind, std::uint16_t e_type,
                              std::uint32_t entry, const InspectSelection& selection, const ObjectFile* object) {
  const bool counts = wants_counts(selection);
  ElfReport report;
  report.kind = std::string(kind);

  // One analysis serves the routine rows and the cycle totals.
  std::vector<FunctionDiscovery> analysis;
  if (object != nullptr && (selection.functions || selection.cycles || counts)) analysis = report_analysis(*object);
  std::vector<FunctionRecord> functions;
  if (selection.functions || selection.cycles || counts) {
    functions = object != nullptr ? function_rows(analysis) : text_symbol_function_rows(rows);
  }

  std::vector<StringCandidate> strings;
  if (object != nullptr && (selection.strings_settings || counts)) {
    strings = scan_object_strings(rows, *object, selection.strings_settings.value_or(kFixedStringsOptions));
  }

  if (selection.cpu && object != nullptr) {
    report.cpu = object_cpu_report(*object, cpu_model_of(selection.cpu_model, vq::m68k::CpuModel::M68000),
                                   fpu_kind_of(selection.fpu_model, vq::m68k::FpuKind::None));
  }
  if (object != nullptr && (selection.cycles || counts)) {
    report.cycle_model = object_report_cycle_model(*object, analysis, selection);
  }
  if (selection.cycles) {
    report.cycles = object != nullptr ? cycle_rows(analysis, report.cycle_model) : std::vector<CycleEntry>{};
  }
  if (selection.header) report.header = ElfHeaderInfo{e_type, entry};
  if (selection.sections) report.sections = rows.sections;
  if (selection.symbols) report.symbols = rows.symbols;
  if (selection.relocs) report.relocs = rows.relocs;
  if (counts) {
    report.counts = ReportCounts{.symbols = rows.symbols.size(),
                                 .relocs = rows.relocs.size(),
                                 .functions = functions.size(),
                                 .strings = strings.size()};
  }
  if (selection.functions) report.functions = std::move(functions);
  if (selection.strings_settings) report.strings = std::move(strings);
  return report;
}

json named_address_to_json(std::string_view name, std::uint32_t address) {
  json j = json::object();
  j["name"] = std::string(name);
  j["address"] = address;
  return j;
}

json object_container_json(const ObjectFile& object, std::string_view kind) {
  const ObjectRows rows = vq::link::object_rows(object);
  json j = json::object();
  j["container_kind"] = std::string(kind);
  j["e_type"] = object.e_type;
  j["type_name"] = std::string(vq::link::e_type_name(object.e_type));
  j["entry"] = object.entry;
  j["sections"] = json_array_of(rows.sections);
  j["symbol_count"] = rows.symbols.size();
  j["reloc_count"] = rows.relocs.size();
  return j;
}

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
