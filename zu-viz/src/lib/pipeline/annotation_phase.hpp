// The annotation phase of the walk_text stage: the passes that recognise
// operating-system calls, STOS and GFA-BASIC run-time calls, C start-up
// code, library routines, switch dispatches, structure accesses and GEM
// parameter blocks run in one fixed order before the text walk, and leave
// what they found in the run's annotation state (comments, routine
// headers, votes, block sets, blank-line plan) and in its annotation
// records, sorted by address at the end with the creation order kept per
// address.
#pragma once

namespace zuviz {

struct PipelineState;
struct StosServices;

// The phase with the real STOS recognisers.
void run_annotation_phase(PipelineState& st);
void run_annotation_phase(PipelineState& st, const StosServices& stos);

}  // namespace zuviz
