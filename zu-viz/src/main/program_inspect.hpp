// The inspect road of a GEMDOS program, CPX module or raw image: the program
// report into the envelope of a `--json` run, and its text form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "core/input_kind.hpp"
#include "core/regions.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"
#include "report/program_report_builder.hpp"

namespace zuviz {
struct TosProgram;
}

namespace zuviz::cli {

// What the views read of one full disassembly of the program: its classified
// regions, where it writes TEXT as text items, and its functions and cycles.
struct InspectListing {
  std::vector<Region> regions;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> text_items;
  ReportListing listing;
};

// The listing's account when a view that reads it (regions, strings) is
// wanted; nothing otherwise.
std::optional<InspectListing> inspect_regions_pass(std::span<const std::uint8_t> file, const TosProgram& program,
                                                   bool wanted, const DisOptions& options);

// Loads the input as `kind` (Tos, Cpx or Raw) and reports on it as the
// `--inspect` views ask. Every failure ends the run through `state`.
void run_program_inspect(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                         InputKind kind, std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
