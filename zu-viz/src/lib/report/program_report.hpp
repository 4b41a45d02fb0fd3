// The structured report of one GEMDOS program, CPX module or raw image, and
// its JSON form. Which parts a report holds depends on what was asked of it;
// a part that is absent is left out of the JSON object, a list that is
// present is written even when empty. Objects print with their members in
// ascending byte order of key.
//
// The JSON value reaches the output only inside a `--json` run's envelope,
// as an inspect summary (`push_program_summary`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "annotate/hw_inspect.hpp"
#include "classify/min_cpu.hpp"
#include "classify/string_candidates.hpp"
#include "core/input_kind.hpp"
#include "core/pipeline_records.hpp"
#include "core/program_symbol.hpp"
#include "core/regions.hpp"
#include "core/tos_program.hpp"
#include "dsp/dsp_programs.hpp"
#include "input/string_scan.hpp"
#include "gfa/gfa_runtime_identity.hpp"
#include "stos/stos_identification.hpp"

namespace zuviz {

struct JsonEnvelope;

// The program header as the loader read it.
struct HeaderSummary {
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t sym_size = 0;
  std::uint32_t flags = 0;        // the flag word
  bool has_relocs = false;        // the absolute-flag word is 0
  std::uint32_t symtab_type = 0;  // the reserved long at header offset 18
  friend bool operator==(const HeaderSummary&, const HeaderSummary&) = default;
};

// The flag word, decoded.
struct PrgFlagsReport {
  std::uint32_t raw = 0;
  bool fastload = false;
  bool ttram_load = false;
  bool ttram_mem = false;
  bool shared_library = false;
  std::string mem_protect;
  bool shared_text = false;
  std::uint8_t tpa_nibble = 0;
  std::uint32_t tpa_bytes = 0;
  bool has_reserved_bits = false;
  friend bool operator==(const PrgFlagsReport&, const PrgFlagsReport&) = default;
};

// Load addresses of the sections; each end is the next section's start.
using SectionLayout = SegmentBounds;

// Hints that the program is packed or compressed.
struct SectionDiagnostics {
  double text_entropy = 0.0;  // bits per byte
  double data_entropy = 0.0;
  bool high_entropy = false;
  double relocs_per_kb = 0.0;  // of text and data
  bool low_reloc_density = false;
  friend bool operator==(const SectionDiagnostics&, const SectionDiagnostics&) = default;
};

// One row of the cycles view: a routine and its static cycle total on the
// report's cycle model.
struct CycleEntry {
  std::uint32_t address = 0;
  std::string name;
  std::uint32_t cycles = 0;
  friend bool operator==(const CycleEntry&, const CycleEntry&) = default;
};

struct ReportCounts {
  std::uint64_t symbols = 0;
  std::uint64_t relocs = 0;
  std::uint64_t functions = 0;
  std::uint64_t strings = 0;
  friend bool operator==(const ReportCounts&, const ReportCounts&) = default;
};

struct ProgramReport {
  std::uint32_t schema = 1;
  InputKind kind = InputKind::Tos;  // what the input was loaded as
  std::optional<HeaderSummary> header;
  std::optional<PrgFlagsReport> prgflags;
  std::optional<SectionLayout> layout;
  std::optional<SectionDiagnostics> section_diagnostics;
  std::optional<std::vector<ProgramSymbol>> symbols;
  std::optional<std::vector<std::uint32_t>> relocs;
  std::optional<std::vector<FunctionRecord>> functions;
  std::optional<std::vector<CycleEntry>> cycles;
  // The processor the cycle totals time, the one the run's listing names;
  // the 68000 when no analysis ran.
  vq::m68k::CpuModel cycle_model = vq::m68k::CpuModel::M68000;
  std::optional<std::vector<StringCandidate>> strings;
  std::optional<CpuReport> cpu;
  std::optional<std::vector<Region>> regions;
  std::optional<ReportCounts> counts;
  std::optional<std::string> symtab_discard;  // the loader's note on a table it set aside
  std::optional<std::vector<EmbeddedDspProgram>> embedded_dsp;
  std::optional<HostDspReport> host_dsp;
  std::optional<StosIdentification> stos;
  std::optional<GfaRuntimeIdentity> gfa;
  std::optional<HwAccessReport> hw;
  bool symtab_motorola = false;
  std::optional<std::vector<DebugLine>> debug_lines;
  // Relocations that the small-model base analysis found invalid.
  std::optional<std::vector<std::uint32_t>> alcyon_invalid_relocs;
};

// The header fields and the section bounds of a loaded program.
HeaderSummary header_summary_of(const TosProgram& program);
SectionLayout section_layout_of(const TosProgram& program);

// "Text", "Data", "Bss", "Abs", "Unknown".
// "M68000" ... "M68060": how the cycle views name the model they time.
std::string_view cycle_model_name(vq::m68k::CpuModel model);

nlohmann::json to_json_value(SymbolSegment segment);

nlohmann::json to_json_value(const HeaderSummary& header);
nlohmann::json to_json_value(const PrgFlagsReport& flags);
nlohmann::json to_json_value(const SectionLayout& layout);
// An entropy or density that is not finite is written null.
nlohmann::json to_json_value(const SectionDiagnostics& diagnostics);
// name, segment, global, value, type_word.
nlohmann::json to_json_value(const ProgramSymbol& symbol);
nlohmann::json to_json_value(const CycleEntry& entry);
nlohmann::json to_json_value(const ReportCounts& counts);
// The CPU report is written by `cpu_report_to_json` (report/cpu_report_json).
nlohmann::json to_json_value(const DebugLine& line);
nlohmann::json to_json_value(const ProgramReport& report);

// The report's value as an inspect summary: without "schema", with "kind"
// under "input_kind".
nlohmann::json program_summary_value(const ProgramReport& report);

// Files the report as an inspect summary of `source` when the run has an
// envelope; without one the report is not converted.
void push_program_summary(std::optional<JsonEnvelope>& envelope, std::string_view source,
                          const ProgramReport& report);

}  // namespace zuviz
