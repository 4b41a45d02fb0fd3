#include "pipeline/finishing.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "annotate/user_comments.hpp"
#include "cview/c_view.hpp"
#include "labels/offsets.hpp"
#include "render/processor_directives.hpp"

namespace zuviz {

FinishedListing finish_listing(FinishingInputs in) {
  FinishedListing made;
  ListingWriter& w = in.listing;
  // The section line keeps its place below each insertion, so the equates
  // land after the processor directives, right before the section line.
  emit_cpu_directives(w, in.processor, in.line_indent, in.required_cpu, in.fpu_used);
  // The reports of the run time the processor the directive names, as the
  // cycle comments do.
  if (const auto model = listing_cycle_model(in.processor, in.required_cpu, in.fpu_used)) {
    made.cycle_model = static_cast<std::uint8_t>(*model);
  }
  insert_lines_before_section(w, in.equate_text);
  if (!in.c_view.empty()) {
    // The inserted comment lines come with their own (empty) line addresses.
    auto [annotated, placed] = annotate_listing_with_c_view(std::move(w), in.c_view);
    w = std::move(annotated);
    made.c_view_annotations = std::move(placed);
  }
  in.c_view = {};

  UserCommentedListing commented = apply_user_comments(std::move(w), in.comments, in.text_start);
  w = std::move(commented.listing);
  made.listed_addresses = std::move(commented.listed_addresses);
  w = insert_sorted_listing_lines(std::move(w), in.extra_lines, in.defined);
  if (in.annotate_offsets) {
    OffsetAnnotatedListing annotated =
        annotate_listing_offsets(w.text, w.line_addresses, in.offset_width.value_or(8), in.offset_bias);
    w.text = std::move(annotated.text);
    OffsetAnnotation offsets;
    offsets.digits = static_cast<std::uint8_t>(annotated.width);
    offsets.values = std::move(annotated.offsets);
    made.offset_annotation = std::move(offsets);
  }
  // The result carries per-line addresses only through the offsets above.
  made.text = std::move(w.text);
  return made;
}

}  // namespace zuviz
