// The annotations of a compiled GFA-BASIC program as a whole: the program
// pass that reads the program's run-time data before the comments are made,
// the banner lines that mark where the user's program and the run-time
// library begin, and the one annotation record that describes the run-time.
#pragma once

#include "labels/label_interning.hpp"

namespace zuviz {

struct GfaProgramLabels;
struct PipelineState;
struct RuntimeAnnotationServices;

// Whether the run-time chosen for the run is GFA-BASIC (and its finding is
// kept).
bool is_gfa_program(const PipelineState& st);

// Names the program's A4, A5 and A6 slots into `gfa_labels` and the
// operand names of the text walk; none for other programs.
void run_gfa_program_pass(PipelineState& st, const RuntimeAnnotationServices& services);

// The program's variables as the comments name them: the A5 slot names and
// which slots hold string descriptors and floats.
GfaVariableTables gfa_variable_tables(const GfaProgramLabels& labels);

// Puts the user-program and run-time library banners into the routine
// headers (GFA-BASIC programs with GFA annotation on).
void place_gfa_banners(PipelineState& st, const RuntimeAnnotationServices& services);

// Appends the run-time's "gfa_library" record (GFA-BASIC programs with GFA
// annotation on).
void append_gfa_library_record(PipelineState& st);

}  // namespace zuviz
