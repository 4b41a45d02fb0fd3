#include "crt/switch_dispatch.hpp"

namespace zuviz {

void annotate_switch_dispatch(const SwitchDispatchInputs& inputs,
                              CommentTable& comments) {
  // PENDING: the switch-dispatch recogniser of the C run-time recognition
  // replaces this; until it exists no dispatch is recognised or commented.
  (void)inputs;
  (void)comments;
}

}  // namespace zuviz
