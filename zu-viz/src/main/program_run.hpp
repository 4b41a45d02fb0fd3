// The main road: a GEMDOS program or a raw memory image turned into one
// re-assemblable listing.
#pragma once

#include <cstdint>
#include <span>

#include "input/dis_options.hpp"
#include "input/sniff.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"

namespace zuviz::cli {

// Loads or places the input as `kind` (Tos, Cpx or Raw), lists it and
// delivers the listing. Every failure ends the run through `state`.
void run_program_listing(RunState& state, ProgressReporter& progress, const Cli& cli,
                         const DisOptions& options, InputKind kind,
                         std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
