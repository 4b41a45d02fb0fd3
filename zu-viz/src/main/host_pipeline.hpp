// The pipeline's services as the tool gives them: whether to profile is
// asked of the run's environment, and the profile lines go to the run's
// standard error. The library reaches neither by itself.
#pragma once

#include "main/dis_context.hpp"
#include "pipeline/pipeline.hpp"

namespace zuviz::cli {

PipelineServices host_pipeline_services(const DisContext& context);

}  // namespace zuviz::cli
