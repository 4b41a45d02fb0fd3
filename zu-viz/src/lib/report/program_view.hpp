// The styled `--inspect` views of a GEMDOS executable, a raw image behind
// its zeroed header, and a CPX module: titled sections of text tables in one
// fixed order, whatever the order of the `--inspect` list. They show the
// facts of the program report, so a run that also files the report builds
// it once.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/cpx_header.hpp"
#include "report/program_report_builder.hpp"
#include "report/view_rows.hpp"

namespace zuviz {

// The view of an already built report; `file` serves the relocation targets.
// `regions` is the region list of the regions view, when the run made one.
std::string render_program_view(const ReportAnalyses& analyses, const ProgramReport& report, ReportBytes file,
                                const TosProgram& program, const InspectSelection& selection,
                                const std::optional<std::vector<Region>>& regions, ViewStyle style);

// Builds the report the selection asks for and draws it. `file` is the whole
// input; for a raw image, 28 zero bytes and the image.
std::string inspect_tos_view(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program,
                             const InspectSelection& selection, const std::optional<std::vector<Region>>& regions,
                             ViewStyle style);

// The nine (label, value) rows of a CPX header, from "cpx magic" to
// "  resident".
std::vector<std::pair<std::string, std::string>> cpx_header_rows(const CpxHeader& header);

// The module line, the header table, an empty line, then the program view
// of the embedded program (`report` and `file` are the embedded program's).
std::string render_cpx_view(const CpxHeader& header, const ReportAnalyses& analyses, const ProgramReport& report,
                            ReportBytes file, const TosProgram& program, const InspectSelection& selection,
                            const std::optional<std::vector<Region>>& regions, ViewStyle style);

}  // namespace zuviz
