// The inspect road of a GEMDOS program, CPX module or raw image: the program
// report into the envelope of a `--json` run, and its text form.
#pragma once

#include <cstdint>
#include <span>

#include "core/dis_options.hpp"
#include "core/input_kind.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"

namespace zuviz::cli {

// Loads the input as `kind` (Tos, Cpx or Raw) and reports on it as the
// `--inspect` views ask. Every failure ends the run through `state`.
void run_program_inspect(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                         InputKind kind, std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
