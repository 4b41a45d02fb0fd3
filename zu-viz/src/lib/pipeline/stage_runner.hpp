// One stage of a run over a state made by hand: how the tests of a stage
// reach the stage through the same wiring of records that `build_listing`
// uses.
#pragma once

#include "pipeline/pipeline.hpp"

namespace zuviz {

struct PipelineState;

// Runs `stage` as `build_listing` runs it, reading the run's bytes, program
// and options from `st.inputs` and `st.options` (the options the stages
// read are the run's own copy, not those handed to `build_listing`).
void run_pipeline_stage(PipelineStage stage, PipelineState& st, const PipelineServices& services);

}  // namespace zuviz
