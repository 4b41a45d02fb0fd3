// The annotation phase of the walk_text stage: the passes that recognise
// operating-system calls, STOS and GFA-BASIC run-time calls, C start-up
// code, library routines, switch dispatches, structure accesses and GEM
// parameter blocks run in one fixed order before the text walk, and leave
// what they found in the run's annotation state (comments, routine
// headers, votes, block sets, blank-line plan) and in its annotation
// records, sorted by address at the end with the creation order kept per
// address.
#pragma once

#include "pipeline/stos_pass.hpp"

namespace zuviz {

struct PipelineState;

// The phase, by default with the real STOS recognisers. It is the stage
// runner's sequence of the passes: each reads `annotation_inputs(st)` as the
// steps before it left the run and hands back its product, which is applied
// here; the comments have this one owner while the passes run.
void run_annotation_phase(PipelineState& st, const StosServices& stos = StosServices{});

}  // namespace zuviz
