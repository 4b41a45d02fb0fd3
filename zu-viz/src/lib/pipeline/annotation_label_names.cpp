/*
 * Answers label lookups from two borrowed name maps and a symbol map built once at construction.
 */
#include "pipeline/annotation_label_names.hpp"

#include "pipeline/annotation_helpers.hpp"
#include "render/text_walk.hpp"

namespace zuviz {

// `named_labels` and `label_names` must be non-null, and their maps must outlive this object.
AnnotationLabelNames::AnnotationLabelNames(const AnnotationInputs& in)
    : first_(*in.named_labels),
      symbols_(collect_named_addresses(in.labelling_symbols, true)),
      second_(*in.label_names) {}

std::optional<std::string> AnnotationLabelNames::name_at(std::uint32_t a) const {
  return label_name_at(first_, symbols_, second_, a);
}

}  // namespace zuviz
