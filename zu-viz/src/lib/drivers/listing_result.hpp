// The finished listing of one image as the listing driver hands it to its
// caller, made from the output of the pipeline run it kept.
//
// The pipeline output names some fields by how they are made; the result
// names them by what its readers want:
// - `text` is the output's `listing` after comment alignment;
// - `c_annotations` is `c_view_annotations`;
// - `function_details` is `function_summaries`;
// - `error` is `contract_message`;
// - `offsets` is `offset_annotation`;
// - `abi` is `gfa_abi`;
// - `unplaced_comments` is made from `listed_addresses`: the addresses of the
//   user's comments, in the user's order, that have no listing line (not
//   even as an offset from the TEXT start).
// The output's `symbol_names`, `usable_symbol_names` and `run_cache` end with
// the driver.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "input/decisions.hpp"
#include "core/regions.hpp"
#include "input/user_regions.hpp"
#include "labels/user_tables.hpp"
#include "core/dis_error.hpp"
#include "core/pipeline_records.hpp"

namespace zuviz {

struct PipelineOutput;

struct ListingResult {
  std::optional<DecisionLog> decision_log;
  std::string text;
  std::vector<AnnotationRecord> annotations;
  std::vector<CAnnotation> c_annotations;
  std::vector<Region> regions;
  // Where the listing writes TEXT as text items (strings, alerts, VT-52
  // texts), [start, end), ascending: the strings a reader sees in it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> text_items;
  std::vector<FunctionRecord> functions;
  std::vector<FunctionDetail> function_details;
  // The model number (0 68000 ... 5 68060) that the listing names and its
  // cycle comments time; none for ColdFire, which has no timing model.
  std::optional<std::uint8_t> cycle_model;
  std::vector<std::uint32_t> unplaced_comments;
  std::optional<std::string> error;
  std::optional<OffsetAnnotation> offsets;
  std::optional<std::string> abi;
  std::optional<std::string> gfa_library;
  std::vector<std::string> warnings;  // for the run driver to report
};

// Moves the output's tables into a result whose text is `aligned_text`.
// A user comment is unplaced when neither its address nor, below
// `text_start`, its address as an offset into the program has a line.
ListingResult result_from_output(PipelineOutput&& output, std::string aligned_text,
                                 std::span<const UserComment> user_comments,
                                 std::uint32_t text_start);

// The result itself, or its `error` as the Message error (the listing is
// dropped with it).
std::expected<ListingResult, DisError> listing_into_result(ListingResult result);

// The warning the run driver prints for one unplaced comment.
std::string unplaced_comment_warning(std::uint32_t address);

}  // namespace zuviz
