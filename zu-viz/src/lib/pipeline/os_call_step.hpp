// The operating-system call step of the annotation phase: the annotation
// pass over the discovered code, its records for the JSON report and the
// comments the text walk prints beside the instructions.
#pragma once

#include <vector>

#include "core/comment_table.hpp"
#include "core/pipeline_records.hpp"

namespace zuviz {

struct AnnotationInputs;

// The comments by address, with which the run's comments start, and the
// records in the order the pass made them (none where no caller reads
// them).
struct OsCallProduct {
  CommentTable comments;
  std::vector<AnnotationRecord> records;
};

// Runs the pass. The instruction list of `in` is lent to the pass while it
// runs and is back in place when it returns.
OsCallProduct run_os_call_annotations(const AnnotationInputs& in);

}  // namespace zuviz
