// The road of an object input (ELF, DRI, a.out or GST): load it with the
// loader of its kind and make the one product the command line asks for.
#pragma once

#include <cstdint>
#include <span>

#include "core/dis_options.hpp"
#include "core/input_kind.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"

namespace zuviz::cli {

struct ProgressReporter;

// Every failure, a load error included, ends the run through `state`.
void run_object_input(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                      InputKind kind, std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
