// The main road: a GEMDOS program or a raw memory image turned into one
// re-assemblable listing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/dis_options.hpp"
#include "input/sniff.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/status_line.hpp"
#include "pipeline/pipeline.hpp"

namespace zuviz::cli {

// The bytes [offset, end) of a raw input that a raw run lists, and the
// address of the first of them; or the message that refuses the placement.
struct RawWindow {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint32_t address = 0;
  std::optional<std::string> refusal;
};

// Places the window of `--offset` and `--len` in an input of `size` bytes
// whose first byte lies at `org`. An offset at or past the end is refused
// before a zero length; a length past the end stops at the end.
RawWindow place_raw_window(std::uint64_t size, std::uint64_t offset, std::optional<std::uint64_t> len,
                           std::uint32_t org);

// The line-address table of a listing made with the address field on, as
// the envelope carries it.
std::optional<ListingOffsets> listing_offsets(const std::optional<OffsetAnnotation>& annotation);

// Loads or places the input as `kind` (Tos, Cpx or Raw), lists it with the
// pipeline's `services` and delivers the listing. Every failure ends the run
// through `state`.
void run_program_listing(RunState& state, ProgressReporter& progress, const Cli& cli,
                         const DisOptions& options, InputKind kind,
                         std::span<const std::uint8_t> bytes, const PipelineServices& services);

}  // namespace zuviz::cli
