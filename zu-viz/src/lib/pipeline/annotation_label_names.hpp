// The label names the annotation passes read: the names that outrank the
// automatic labels, the labelling symbols, then the automatic labels' own
// names, looked up in that order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "labels/label_refs.hpp"
#include "labels/label_selection.hpp"

namespace zuviz {

struct AnnotationInputs;

class AnnotationLabelNames {
 public:
  explicit AnnotationLabelNames(const AnnotationInputs& in);
  AnnotationLabelNames(const AnnotationLabelNames&) = delete;
  AnnotationLabelNames& operator=(const AnnotationLabelNames&) = delete;

  // The label name of `a`, if it has one.
  std::optional<std::string> name_at(std::uint32_t a) const;
  LabelTables tables() const { return {first_, symbols_, second_}; }

 private:
  const AddressNameMap& first_;
  AddressNameMap symbols_;
  const AddressNameMap& second_;
};

}  // namespace zuviz
