#include "pipeline/annotation_label_names.hpp"

#include "pipeline/pipeline_state.hpp"
#include "render/text_walk.hpp"

namespace zuviz {

AnnotationLabelNames::AnnotationLabelNames(const PipelineState& st)
    : first_(st.pre_walk.named_labels),
      symbols_(collect_named_addresses(st.listing.labelling_symbols, true)),
      second_(st.pre_walk.label_names) {}

std::optional<std::string> AnnotationLabelNames::name_at(std::uint32_t a) const {
  return label_name_at(first_, symbols_, second_, a);
}

}  // namespace zuviz
