// Where the text walk puts blank lines: after returns and around the
// system-call blocks that code discovery found. Planned once per run, when
// spacing is on.
#pragma once

namespace zuviz {

struct PipelineState;

// Fills `annotation.blank_line_plan`; leaves it empty, without planning,
// when spacing is off.
void run_blank_line_plan(PipelineState& st);

}  // namespace zuviz
