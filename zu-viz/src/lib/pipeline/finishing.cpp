#include "pipeline/finishing.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "labels/offsets.hpp"
#include "core/marker_lines.hpp"
#include "cview/c_view.hpp"
#include "pipeline/pipeline_state.hpp"
#include "annotate/user_comments.hpp"
#include "render/processor_directives.hpp"

namespace zuviz {

void finish_listing(PipelineState& st) {
  auto& l = st.listing;
  auto& w = l.writer;
  // The section line is searched afresh for each insertion, so the equates
  // land after the processor directives, right before the section line.
  emit_cpu_directives(w, st.options, l.line_indent, l.text_section_directive, l.required_cpu,
                      l.fpu_used);
  // The reports of the run time the processor the directive names, as the
  // cycle comments do.
  if (const auto model = listing_cycle_model(st.options, l.required_cpu, l.fpu_used)) {
    st.output.cycle_model = static_cast<std::uint8_t>(*model);
  }
  insert_line_before_marker(w, l.equate_text, l.line_indent, l.text_section_directive);
  if (!st.functions.c_view.empty()) {
    auto [text, placed] = annotate_listing_with_c_view(w, st.functions.c_view);
    w.text = std::move(text);
    st.output.c_view_annotations = std::move(placed);
  }
  st.functions.c_view = {};

  UserCommentedListing commented =
      apply_user_comments(std::move(w), st.options.comments, st.setup.text_start);
  w = std::move(commented.listing);
  st.output.listed_addresses = std::move(commented.listed_addresses);
  w = insert_sorted_listing_lines(std::move(w), st.inputs.extra_lines);
  if (st.options.annotate_offsets) {
    OffsetAnnotatedListing annotated = annotate_listing_offsets(
        w.text, w.line_addresses, st.setup.offset_width.value_or(8), st.setup.offset_bias);
    w.text = std::move(annotated.text);
    OffsetAnnotation offsets;
    offsets.digits = static_cast<std::uint8_t>(annotated.width);
    offsets.values = std::move(annotated.offsets);
    st.output.offset_annotation = std::move(offsets);
  }
  // The result carries per-line addresses only through the offsets above.
  w.line_addresses = {};
  w.pending_address.reset();
}

}  // namespace zuviz
