/*
 * Hands the output of the pipeline run the driver kept over to a result for its callers. The
 * tables are moved rather than copied, so the output is spent afterwards, and the user's comments
 * are checked against the addresses that got a listing line. A pipeline refusal travels as a plain
 * field until the result is unwrapped into an expected value.
 */
#include "drivers/listing_result.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pipeline/pipeline_output.hpp"

namespace zuviz {

ListingResult result_from_output(PipelineOutput&& output, std::string aligned_text,
                                 std::span<const UserComment> user_comments,
                                 std::uint32_t text_start) {
  ListingResult result;
  result.decision_log = std::move(output.decision_log);
  result.text = std::move(aligned_text);
  result.annotations = std::move(output.annotations);
  result.c_annotations = std::move(output.c_view_annotations);
  result.regions = std::move(output.regions);
  result.text_items = std::move(output.text_items);
  result.functions = std::move(output.functions);
  result.function_details = std::move(output.function_summaries);
  result.cycle_model = output.cycle_model;
  result.error = std::move(output.contract_message);
  result.offsets = std::move(output.offset_annotation);
  result.abi = std::move(output.gfa_abi);
  result.gfa_library = std::move(output.gfa_library);
  result.warnings = std::move(output.warnings);
  // `listed_addresses` is ascending, so each comment costs one halving search.
  // A comment below the TEXT start has found its line when it lands there
  // as an offset into the program.
  const auto& listed = output.listed_addresses;
  // Takes 64 bits so that the TEXT start plus an offset cannot wrap: a sum above $FFFFFFFF is
  // turned away before the cast narrows it, instead of matching some low address.
  const auto has_line = [&](std::uint64_t a) {
    return a <= 0xFFFF'FFFFu &&
           std::binary_search(listed.begin(), listed.end(), static_cast<std::uint32_t>(a));
  };
  for (const auto& comment : user_comments) {
    // With TEXT at $00010000, a comment at $20 is looked up as $20 and as $10020, and a line at
    // either one places it. Two comments at the same unlisted address give two entries.
    const bool as_offset =
        comment.address < text_start && has_line(std::uint64_t{text_start} + comment.address);
    if (!has_line(comment.address) && !as_offset) result.unplaced_comments.push_back(comment.address);
  }
  return result;
}

std::expected<ListingResult, DisError> listing_into_result(ListingResult result) {
  if (result.error) return std::unexpected(DisError::message(*result.error));
  return result;
}

std::string unplaced_comment_warning(std::uint32_t address) {
  return fmt::format(
      "user comment at ${:08X} matches no listing line (an odd address, or one inside an "
      "instruction or data word); the comment is not emitted",
      address);
}

}  // namespace zuviz
