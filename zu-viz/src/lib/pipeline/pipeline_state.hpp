// The working state of one `build_listing` run. It is grouped by the stage
// that makes each part: a stage fills its own group and only reads the
// groups of the stages before it, which keeps the data flow between the
// twenty stages visible in the types. Nothing here outlives the run except
// what the output record takes over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classify/code_discovery.hpp"
#include "gfa/gfa_finding.hpp"
#include "input/decisions.hpp"
#include "input/dis_options.hpp"
#include "input/program_symbols.hpp"
#include "input/regions.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/pipeline_output.hpp"
#include "pipeline/run_cache.hpp"
#include "render/listing_writer.hpp"

namespace zuviz {

// What the run was asked to do; borrowed from the caller for the whole run.
struct RunInputs {
  std::span<const std::uint8_t> bytes;  // the 28-byte header first
  const TosProgram* program = nullptr;
  const std::optional<std::unordered_set<std::string>>* label_names = nullptr;
  std::span<const std::uint32_t> extra_seeds;
  std::span<const std::uint32_t> user_label_addresses;  // ascending
  std::span<const ListingInsertion> extra_lines;
};

// Run set-up: the program facts and settings fixed at the start.
struct SetupState {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_end = 0;
  InputKind kind = InputKind::Tos;
  std::uint32_t offset_bias = 0;
  std::optional<std::uint8_t> offset_width;  // only with --annotate-offsets
  bool keep_line_notes = false;
  bool discovery_flag = false;
  // The union of the caller's extra seeds and the user label addresses,
  // ascending and without repeats: what code discovery is seeded with.
  std::vector<std::uint32_t> discovery_seeds;
};

// Code discovery's record and the views the stages read (set-up stage).
struct DiscoveryState {
  CodeDiscovery record;
  DiscoveryViews views;
};

// Shared products of the blob-candidate stage that a later run may reuse.
struct SharedProducts {
  RunCache cache;
  std::optional<DecisionLog> decision_log;  // only when decisions are recorded
};

// The listing under construction and what the text walk learned.
struct ListingState {
  std::string line_indent;
  std::string text_section_directive;
  std::string section_prologue;
  ListingWriter writer;
  std::vector<Region> regions;
  std::uint8_t required_cpu = 0;  // 0 = 68000
  bool fpu_used = false;
  // (name, value) pairs prepared before the walk for the equate stages.
  std::vector<std::pair<std::string, std::uint32_t>> symbol_equates;
  // Prepared before the walk as well: the symbols that label addresses, the
  // symbol list the labelling uses, and the GFA-BASIC finding that stays for
  // the walk; the GFA-BASIC program pass adds the program's buffers.
  std::vector<ProgramSymbol> label_symbols;
  std::vector<ProgramSymbol> labelling_symbols;
  std::optional<GfaRuntimeFinding> gfa_program;
  std::optional<GfaProgramInfo> gfa_info;
  // Lower-cased names that the label stripping never removes.
  std::unordered_set<std::string> kept_label_names;
  std::string equate_text;
};

struct PipelineState {
  RunInputs inputs;
  DisOptions options;  // the run's own copy
  SetupState setup;
  DiscoveryState discovery;
  SharedProducts shared;
  ListingState listing;
  PipelineOutput output;
};

}  // namespace zuviz
