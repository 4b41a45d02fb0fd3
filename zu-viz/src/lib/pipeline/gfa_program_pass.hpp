// The annotations of a compiled GFA-BASIC program as a whole: the program
// pass that reads the program's run-time data before the comments are made,
// the banner lines that mark where the user's program and the run-time
// library begin, and the one annotation record that describes the run-time.
#pragma once

namespace zuviz {

struct PipelineState;
struct RuntimeAnnotationServices;

// Whether the run-time chosen for the run is GFA-BASIC (and its finding is
// kept).
bool is_gfa_program(const PipelineState& st);

// Reads the program's run-time data into `gfa_info`; none for other programs.
void run_gfa_program_pass(PipelineState& st, const RuntimeAnnotationServices& services);

// Puts the user-program and run-time library banners into the routine
// headers (GFA-BASIC programs with GFA annotation on).
void place_gfa_banners(PipelineState& st, const RuntimeAnnotationServices& services);

// Appends the run-time's "gfa_library" record (GFA-BASIC programs with GFA
// annotation on).
void append_gfa_library_record(PipelineState& st);

}  // namespace zuviz
