// The function analysis of the program report: one run of the listing
// pipeline with the annotation families that only comment the listing
// switched off, kept for its function list and its per-routine cycle costs.
//
// The report builder reads only the two lists. The analysis also keeps the
// listing text of that run, for the library entry that hands it out
// (`report_listing_text`); the builder drops it with the rest of the run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pipeline/pipeline_records.hpp"

namespace zuviz {

struct DisOptions;
struct TosProgram;

// One row of the cycles view.
struct CycleEntry {
  std::uint32_t address = 0;
  std::string name;
  std::uint32_t cycles = 0;
  friend bool operator==(const CycleEntry&, const CycleEntry&) = default;
};

struct ProgramAnalysis {
  std::vector<FunctionRecord> functions;  // the listing's function list, unchanged
  std::vector<CycleEntry> cycles;         // one row per function detail, in order
  std::string listing_text;
};

// The defaults with traps, STOS, hardware, VT-52, VDI, AES, embedded
// executables, DSP programs and smart labels off.
DisOptions report_analysis_options();

// Nothing runs for a file under 28 bytes (the header alone): both lists and
// the text are empty. `file` is the program file, or for a raw image 28
// zero bytes and the image.
ProgramAnalysis analyse_program_for_report(std::span<const std::uint8_t> file,
                                           const TosProgram& program);

}  // namespace zuviz
