// The analyses of the program report as a run uses them: those of the
// layers below the report, and the listing run that recovers the functions.
#pragma once

#include <cstdint>
#include <span>

#include "report/program_report_builder.hpp"

namespace zuviz {

// One listing run, kept only for its function list and the static 68000
// cycle total of each routine; nothing runs for a file shorter than a
// program header. The trap, STOS, hardware, VT52, VDI and AES notes, the
// embedded programs, the DSP listing and the smart labels stay off: they
// change no function boundary and would only cost time.
ReportListing analyse_program_for_report(std::span<const std::uint8_t> file, const TosProgram& program);

ReportAnalyses program_report_analyses();

}  // namespace zuviz
