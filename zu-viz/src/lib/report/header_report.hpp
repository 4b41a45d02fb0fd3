// The plain-text inspect report of a GEMDOS executable, CPX module or raw
// image: the header, the section layout and the tables the selection asks
// for, one section after another with one empty line between them. It shows
// the facts of the program report and runs the same analyses, each only for
// the section that shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/program_report_builder.hpp"

namespace zuviz {

// Every line ends in a line feed; an empty selection gives the empty text.
// `file` is the whole input; for a raw image, 28 zero bytes and the image.
std::string render_header_report(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program,
                                 const InspectSelection& selection,
                                 const std::optional<std::vector<Region>>& regions);

// Header, sections, symbols, relocations, functions, cycles, CPU and
// embedded DSP programs, with no CPU or FPU chosen.
std::string render_header_report_all(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program);

// The report text of an already built report; `file` serves the relocation
// targets and `analyses` the texts of the service sections.
std::string render_program_report_text(const ReportAnalyses& analyses, const ProgramReport& report, ReportBytes file,
                                       const TosProgram& program, const InspectSelection& selection);

}  // namespace zuviz
