// The report of an ELF32 m68k object and its JSON form. Which parts a
// report holds is the inspection's choice; a part that is absent is left
// out of the JSON object, a list that was asked for is written even when
// empty. Objects print with their members in ascending byte order of key.
//
// The section, symbol and relocation parts are the object's own rows, so
// every report and listing of one object uses the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "classify/min_cpu.hpp"
#include "classify/string_candidates.hpp"
#include "core/pipeline_records.hpp"
#include "report/program_report.hpp"
#include "vq/link/object_rows.hpp"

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
  std::optional<std::vector<StringCandidate>> strings;
  std::optional<CpuReport> cpu;
  std::optional<ReportCounts> counts;
};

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
