// `--container` without a member: the list of the container's members.
#pragma once

#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"

namespace zuviz::cli {

// Lists the members of the `--container` file, one path a line ("/" after a
// directory), or files them as one "container" summary in the envelope, and
// closes the status line. Every failure ends the run with the container's
// path and the reason.
void run_container_listing(RunState& state, ProgressReporter& progress, const Cli& cli);

}  // namespace zuviz::cli
