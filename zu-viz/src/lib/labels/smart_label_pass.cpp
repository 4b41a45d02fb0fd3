#include "labels/smart_label_pass.hpp"

namespace zuviz {

SmartLabels name_smart_labels(const SmartLabelInput& input) {
  // PENDING: the candidate collection (earlier candidates, basepage and
  // start-up recognisers, the context rules and the library and text rules),
  // the selection, the name clean-up and the uniqueness rule of the labels
  // subsystem replace this body; until then no address gets a smart name.
  (void)input;
  return {};
}

}  // namespace zuviz
