// The report of an ELF32 m68k object and its JSON form. Which parts a
// report holds is the inspection's choice; a part that is absent is left
// out of the JSON object, a list that was asked for is written even when
// empty. Objects print with their members in ascending byte order of key.
//
// The section, symbol and relocation parts are the object's own rows, so
// every report and listing of one object uses the same words.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "classify/function_details.hpp"
#include "classify/function_discovery.hpp"
#include "classify/min_cpu.hpp"
#include "classify/string_candidates.hpp"
#include "classify/strings_options.hpp"
#include "core/pipeline_records.hpp"
#include "report/inspect_selection.hpp"
#include "report/program_report.hpp"
#include "vq/link/object.hpp"
#include "vq/link/object_rows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct JsonEnvelope;

struct ElfHeaderInfo {
  std::uint16_t e_type = 0;
  std::uint32_t entry = 0;
  friend bool operator==(const ElfHeaderInfo&, const ElfHeaderInfo&) = default;
};

struct ElfReport {
  std::uint32_t schema = 1;
  std::string kind = "Elf";  // the object format
  std::optional<ElfHeaderInfo> header;
  std::optional<std::vector<vq::link::SectionRow>> sections;
  std::optional<std::vector<vq::link::SymbolRow>> symbols;
  std::optional<std::vector<vq::link::RelocRow>> relocs;
  std::optional<std::vector<FunctionRecord>> functions;
  std::optional<std::vector<CycleEntry>> cycles;
  // The processor the cycle totals time (`object_cycle_model`).
  vq::m68k::CpuModel cycle_model = vq::m68k::CpuModel::M68000;
  std::optional<std::vector<StringCandidate>> strings;
  std::optional<CpuReport> cpu;
  std::optional<ReportCounts> counts;
};

// The scan that counts an object's strings when the strings view is not
// shown: minimum length 4 (8 unreferenced in code), runs cut at 4096, score
// 40, printable ASCII.
inline constexpr StringsOptions kFixedStringsOptions{
    .min_len = 4, .code_min_len = 8, .max_len = 4096, .min_score = 40, .charset = StringCharset::Ascii};

// The summary counts block belongs to the short summary of a bare inspect.
inline bool wants_counts(const InspectSelection& selection) { return selection.mode == InspectMode::Summary; }

// The processor the object's code needs: every section that is executable
// (flag bit 2) or named ".text", and has contents, walked from its start,
// the entry and its symbols, the reports merged in section order.
CpuReport object_cpu_report(const vq::link::ObjectFile& object, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// One row per routine, section after section: name, start and the cycle
// total on `model` (the function rows are `function_rows`).
std::vector<CycleEntry> cycle_rows(std::span<const FunctionDiscovery> discoveries,
                                   vq::m68k::CpuModel model = vq::m68k::CpuModel::M68000);

// The routine rows of an object as the reports show them: the analysis
// always decodes for a 68030 with a 68882, whatever the run chose, so that
// one object's routines read the same in every report. Their cycle totals
// time the processor that the object's listing times for the processor
// settings of `selection` (`object_cycle_model`).
std::vector<FunctionRecord> object_function_rows(const vq::link::ObjectFile& object);
std::vector<CycleEntry> object_cycle_rows(const vq::link::ObjectFile& object, const InspectSelection& selection);

// The processor the cycle totals of the reports time, for the processor
// settings of `selection`; the same model as the object's listing times.
vq::m68k::CpuModel object_report_cycle_model(const vq::link::ObjectFile& object,
                                             std::span<const FunctionDiscovery> report_analysis,
                                             const InspectSelection& selection);

// Section name -> the sorted, distinct values of its symbols.
using SectionSymbolValues = std::map<std::string, std::vector<std::uint32_t>>;

// The routine that a symbol of a TEXT section stands for when no code can be
// walked: it runs to the next symbol value of its section, or to the
// section's end.
FunctionRecord symbol_function_row(const vq::link::SymbolRow& symbol,
                                   const std::map<std::string, std::uint32_t>& section_sizes,
                                   const SectionSymbolValues& section_values);

// The routines of the named symbols of TEXT sections, ordered by section,
// value and name; empty when the rows have no TEXT section.
std::vector<FunctionRecord> text_symbol_function_rows(const vq::link::ObjectRows& rows);

// Gathers the parts of the report that `selection` asks for. Without an
// object only the rows are at hand: routines come from the symbols, and
// strings, CPU and cycles stay empty.
ElfReport build_object_report(const vq::link::ObjectRows& rows, std::string_view kind, std::uint16_t e_type,
                              std::uint32_t entry, const InspectSelection& selection,
                              const vq::link::ObjectFile* object);

// name, address: the entry point of a DSP program report.
nlohmann::json named_address_to_json(std::string_view name, std::uint32_t address);

// The record beside an object's listing: container_kind, e_type, type_name,
// entry, sections, symbol_count, reloc_count.
nlohmann::json object_container_json(const vq::link::ObjectFile& object, std::string_view kind);

// e_type, type_name ("ET_REL", "ET_EXEC", "ET_DYN", else "ET_UNKNOWN"), entry.
nlohmann::json to_json_value(const ElfHeaderInfo& header);
// name, kind, addr, size, align, flags.
nlohmann::json to_json_value(const vq::link::SectionRow& section);
// name, value, size, bind, section.
nlohmann::json to_json_value(const vq::link::SymbolRow& symbol);
// section, offset, symbol, rtype, addend (signed).
nlohmann::json to_json_value(const vq::link::RelocRow& reloc);
// "schema" and "kind" always; every other part only when the report holds it.
nlohmann::json to_json_value(const ElfReport& report);

// The report's value as an inspect summary: without "schema", with "kind"
// under "input_kind".
nlohmann::json elf_summary_value(const ElfReport& report);

// Files the report as an inspect summary of `source` when the run has an
// envelope; without one the report is not converted.
void push_elf_summary(std::optional<JsonEnvelope>& envelope, std::string_view source, const ElfReport& report);

}  // namespace zuviz
