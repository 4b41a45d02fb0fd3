// Builds the program report of one GEMDOS executable, CPX module or raw image
// for an inspect run, and holds the analyses that the text report shares with
// it. Each analysis runs only for the views that show its result.
//
// The analyses reach the report through `ReportAnalyses`, so that a caller
// can hand in the listing run (which lives above this layer) and tests can
// watch what the report asks of each service. A member left empty is a
// service this build does not have: its part of the report stays absent and
// the text report says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/inspect_selection.hpp"
#include "report/program_report.hpp"

namespace zuviz {

using ReportBytes = std::span<const std::uint8_t>;

// What the report keeps of one listing run.
struct ReportListing {
  std::vector<FunctionRecord> functions;
  std::vector<CycleEntry> cycles;
  // The model the cycle totals time: the processor the listing names.
  vq::m68k::CpuModel cycle_model = vq::m68k::CpuModel::M68000;
  friend bool operator==(const ReportListing&, const ReportListing&) = default;
};

// What the summary keeps of a listing run: the length of its function list
// and the model its cycle totals time.
struct ReportListingCount {
  std::size_t functions = 0;
  vq::m68k::CpuModel cycle_model = vq::m68k::CpuModel::M68000;
  friend bool operator==(const ReportListingCount&, const ReportListingCount&) = default;
};

struct ReportAnalyses {
  // The listing run that recovers the functions and their cycle totals.
  std::function<ReportListing(ReportBytes, const TosProgram&)> analyse_program;
  // The same run's count alone, for the summary when it shows no function
  // or cycle table; without it the summary counts `analyse_program`'s list.
  std::function<ReportListingCount(ReportBytes, const TosProgram&)> count_functions;
  std::function<CpuReport(ReportBytes, const TosProgram&, vq::m68k::CpuModel, vq::m68k::FpuKind)>
      detect_min_cpu;
  std::function<std::unordered_map<std::uint32_t, EmbeddedDspProgram>(
      ReportBytes, const DspImageLayout&, std::span<const std::uint32_t>, const DspDecodeContext&)>
      find_embedded_dsp;
  // The DSP file forms (cooked, LOD, P56) in a byte range, without guest
  // addresses; the second argument lists offsets where the scan stops.
  std::function<std::vector<EmbeddedDspProgram>(ReportBytes, std::span<const std::uint64_t>)>
      scan_dsp_binaries;
  // The file as the loader holds it (a raw image behind its zeroed header)
  // and the selection's processor choices, none where it makes none.
  std::function<HostDspReport(ReportBytes, const TosProgram&, std::optional<vq::m68k::CpuModel>,
                              std::optional<vq::m68k::FpuKind>)>
      discover_host_dsp;
  std::function<std::string(const HostDspReport&)> render_host_dsp_report;
  std::function<StosIdentification(ReportBytes)> identify_stos_image;
  std::function<std::string(const StosIdentification&)> render_stos_inspect_view;
  std::function<std::optional<GfaRuntimeIdentity>(ReportBytes, const TosProgram&)> detect_gfa_runtime_abi;
  // CPU and FPU choice as the selection holds them (255 for none).
  std::function<HwAccessReport(ReportBytes, const TosProgram&, std::uint8_t, std::uint8_t)>
      scan_hw_register_accesses;
  std::function<std::string(const HwAccessReport&)> render_hw_access_report;
};

// The services of the layers below: the processor walk, the stored and the
// uploaded DSP programs. The listing run is the caller's to add.
ReportAnalyses base_report_analyses();

// Byte entropy of text and data and the relocation density; none for a file
// shorter than a program header.
std::optional<SectionDiagnostics> compute_section_diagnostics(ReportBytes file, const TosProgram& program);

struct ProgramStringScan {
  ReportBytes section_bytes;  // text and data, as far as the file holds them
  StringScan scan;
};

// The text items of a listing run (where it writes TEXT as strings) count as
// data in the scan, and the rest of TEXT as code: the view then lists the
// strings the listing shows, where no relocation points at them too.
using ListedText = std::span<const std::pair<std::uint32_t, std::uint32_t>>;
ProgramStringScan prepare_program_string_scan(ReportBytes file, const TosProgram& program,
                                              ListedText listed_text = {});

// The DSP56001 programs stored in the image, ordered by offset (then
// length); `program` absent scans the bytes as a plain file.
std::vector<EmbeddedDspProgram> find_program_dsp_binaries(const ReportAnalyses& analyses, ReportBytes file,
                                                          const TosProgram* program, std::uint8_t cpu,
                                                          std::uint8_t fpu);

// One display label per function: "section::name", or the name alone, with
// " [$XXXXXXXX]" added when another entry shares section and name.
std::vector<std::string> count_shared_blocks(std::span<const FunctionRecord> functions);

PrgFlagsReport prgflags_report_of(std::uint32_t flags);

// The processor models of a selection's choice bytes: 255 (none) becomes
// `none_cpu` / `none_fpu`.
vq::m68k::CpuModel cpu_model_of(std::uint8_t choice, vq::m68k::CpuModel none_cpu);
vq::m68k::FpuKind fpu_kind_of(std::uint8_t choice, vq::m68k::FpuKind none_fpu);

// `file` is the whole input; for a raw image, 28 zero bytes and the image.
// `listed_text`: the text items of the listing run behind `regions`, for
// the strings view.
ProgramReport build_program_report(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program,
                                   const InspectSelection& selection,
                                   const std::optional<std::vector<Region>>& regions, ListedText listed_text = {});

ProgramReport build_program_report_without_image(const ReportAnalyses& analyses, const TosProgram& program,
                                                 const InspectSelection& selection,
                                                 const std::optional<std::vector<Region>>& regions);

}  // namespace zuviz
