// A scripted listing pipeline for the driver tests: it records what each run
// was given and answers with a fixed listing or refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "pipeline/pipeline_output.hpp"

namespace zuviz {

// A pipeline that records what one run was given, and the C-library switch
// as it stood during the run.
struct RecordingPipeline {
  std::string listing = "    rts\n";
  std::optional<std::string> error;
  bool throws = false;
  int runs = 0;
  std::vector<std::uint8_t> bytes;
  TosProgram program;
  std::vector<std::uint32_t> seeds;
  bool stdlib_during_run = false;
  RunSwitches switches;

  std::vector<FunctionRecord> functions;
  bool smart_labels_option = false;  // as the run's options said

  BuildListingFn fn() {
    return [this](std::span<const std::uint8_t> b, const TosProgram& p, const DisOptions& options,
                  const std::optional<std::unordered_set<std::string>>&,
                  std::span<const std::uint32_t> s, std::span<const std::uint32_t>,
                  std::span<const ListingInsertion>, RunCache, RunSwitches& run_switches) {
      ++runs;
      bytes.assign(b.begin(), b.end());
      program = p;
      seeds.assign(s.begin(), s.end());
      stdlib_during_run = stdlib_suppressed(run_switches);
      smart_labels_option = options.smart_labels;
      if (throws) throw std::runtime_error("pipeline failed");
      PipelineOutput out;
      out.listing = listing;
      out.contract_message = error;
      out.functions = functions;
      return out;
    };
  }
};

}  // namespace zuviz
