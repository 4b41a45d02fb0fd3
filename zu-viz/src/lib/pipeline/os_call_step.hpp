// The operating-system call step of the annotation phase: the annotation
// pass over the discovered code, its records for the JSON report and the
// comments the text walk prints beside the instructions.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/comment_table.hpp"

namespace zuviz {

struct PipelineState;

// Runs the pass, appends its records to the run's output in the order the
// pass made them and returns the comments by address.
CommentTable run_os_call_annotations(PipelineState& st);

}  // namespace zuviz
