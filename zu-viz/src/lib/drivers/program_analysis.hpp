// The function analysis of the program report: one run of the listing
// pipeline with the annotation families that only comment the listing
// switched off, kept for its function list and its per-routine cycle costs.
//
// The report builder reads only the two lists. The analysis also keeps the
// listing text of that run, for the library entry that hands it out
// (`report_listing_text`); the builder drops it with the rest of the run.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/dis_error.hpp"
#include "core/pipeline_records.hpp"
#include "drivers/listing_result.hpp"
#include "report/program_report.hpp"
#include "report/program_report_builder.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DisOptions;
struct TosProgram;

struct ProgramAnalysis {
  std::vector<FunctionRecord> functions;  // the listing's function list, unchanged
  std::vector<CycleEntry> cycles;         // one row per function detail, in order
  // The model the cycle totals time: the processor the run's listing names
  // (the 68000 when it names ColdFire, which has no timing model).
  vq::m68k::CpuModel cycle_model = vq::m68k::CpuModel::M68000;
  std::string listing_text;
};

// Nothing runs for a file under 28 bytes (the header alone): both lists and
// the text are empty. `file` is the program file, or for a raw image 28
// zero bytes and the image. The listing run takes the options of `run`
// whole, so that the functions, their names and their cycle totals are
// those of the listing the same command line writes (the routine names
// that call-site and trap evidence give among them); without it, the
// report's fixed options, which leave the annotations and their names out.
ProgramAnalysis analyse_program_for_report(std::span<const std::uint8_t> file,
                                           const TosProgram& program);
ProgramAnalysis analyse_program_for_report(std::span<const std::uint8_t> file,
                                           const TosProgram& program, const DisOptions& run);

// The analysis's listing run whole, for a caller that reads more of it
// than the two lists (the regions views); it keeps no annotation records.
// `file` is at least its 28-byte header.
ListingResult report_listing_run(std::span<const std::uint8_t> file, const TosProgram& program,
                                 const DisOptions& run);

// How many functions `analyse_program_for_report` lists and the model of
// its cycle totals, with the least work that settles them: one pipeline run
// that stops once discovery has counted the routines (no listing text).
// The listing run may run the pipeline twice, but the second run differs
// from the first only in the label names it is told, which no stage reads
// for a decision (they only let it drop memo tables early), and in the
// first run's caches, which give the same answers: its routines are the
// first run's. Nothing runs for a file under 28 bytes.
ReportListingCount count_program_functions(std::span<const std::uint8_t> file, const TosProgram& program,
                                           const DisOptions& run);

// The two lists and the text of such a run, moved out of it.
ProgramAnalysis analysis_of_listing(ListingResult& result);

// The listing text of the program report's analysis run (a library entry
// the tool itself does not call). The file is loaded as a GEMDOS program at
// the options' origin, or at the default load base without one; the run
// itself uses the report's fixed options. Fails only when the file does not
// load.
std::expected<std::string, DisError> report_listing_text(std::span<const std::uint8_t> file,
                                                         const DisOptions& options);

// The cycles rows of the program report: each function detail's name,
// address and static cycle total on `model`, in order.
std::vector<CycleEntry> program_report_rows(std::vector<FunctionDetail> details,
                                            vq::m68k::CpuModel model = vq::m68k::CpuModel::M68000);

}  // namespace zuviz
