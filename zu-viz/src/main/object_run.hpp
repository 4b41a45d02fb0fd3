// The roads of an object input (ELF, DRI, a.out or GST) and of a GNU ar
// archive: load the input and make the one product the command line asks
// for, the listing, the normalised listing or the inspect report.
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

// The member selection of `--archive-member` is parsed here; its error is
// shown as its own text.
void run_archive_input(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                       std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
