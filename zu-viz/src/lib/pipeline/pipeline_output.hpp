// What one run of `build_listing` hands back to the listing driver. The
// record is filled once, after the finishing steps, by moving the run's
// tables into it; everything else the run owned ends with the run.
//
// Two name sets travel here because they answer two questions:
// `usable_symbol_names` are the names of the symbol records the run writes as
// equates; `symbol_names` are the names of the symbols the run uses as labels
// (reserved names left out), which the driver intersects with the labels the
// listing defines to decide whether a second run is needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "input/decisions.hpp"
#include "core/regions.hpp"
#include "core/pipeline_records.hpp"
#include "classify/run_cache.hpp"
#include "core/name_set.hpp"

namespace zuviz {

struct PipelineOutput {
  // Present exactly when the options asked for decisions to be recorded.
  std::optional<DecisionLog> decision_log;
  std::string listing;  // comments not yet aligned
  // Input addresses that have listing lines, ascending; empty when the user
  // gave no comment.
  std::vector<std::uint32_t> listed_addresses;
  std::vector<AnnotationRecord> annotations;
  std::vector<CAnnotation> c_view_annotations;
  std::vector<Region> regions;
  // Where TEXT is written as text items ([start, end), ascending).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> text_items;
  std::vector<FunctionDetail> function_summaries;
  std::vector<FunctionRecord> functions;
  // The model number (0 68000 ... 5 68060) of the processor the listing's
  // directive names, which its cycle comments time; none for ColdFire.
  std::optional<std::uint8_t> cycle_model;
  // Why C contracts were refused; the driver makes it the run's error.
  std::optional<std::string> contract_message;
  // Present exactly when --annotate-offsets is on.
  std::optional<OffsetAnnotation> offset_annotation;
  std::optional<std::string> gfa_abi;
  std::optional<std::string> gfa_library;
  // Messages the run driver reports as warnings.
  std::vector<std::string> warnings;
  std::unordered_set<std::string> usable_symbol_names;
  std::unordered_set<std::string> symbol_names;
  // The labels and the equates the listing defines, as its writers noted
  // them: what the driver's tests take for the listing's own names.
  ListingDefinitions definitions;
  RunCache run_cache;
};

}  // namespace zuviz
