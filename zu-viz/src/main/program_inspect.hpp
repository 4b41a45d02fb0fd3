// The inspect road of a GEMDOS program, CPX module or raw image: the program
// report into the envelope of a `--json` run, and its text form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/dis_options.hpp"
#include "core/input_kind.hpp"
#include "core/regions.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"

namespace zuviz {
struct TosProgram;
}

namespace zuviz::cli {

// The classified regions of one full disassembly of the program, when a
// view that reads them (regions, strings) is wanted; nothing otherwise.
std::optional<std::vector<Region>> inspect_regions_pass(std::span<const std::uint8_t> file, const TosProgram& program,
                                                        bool wanted, const DisOptions& options);

// Loads the input as `kind` (Tos, Cpx or Raw) and reports on it as the
// `--inspect` views ask. Every failure ends the run through `state`.
void run_program_inspect(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                         InputKind kind, std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
