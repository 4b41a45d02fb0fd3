#include "gfa/gfa_detect.hpp"

namespace zuviz {

std::optional<GfaRuntimeFinding> detect_gfa_program(const GfaDetectionInputs& inputs) {
  // PENDING: the GFA-BASIC program recogniser of the GFA-BASIC annotation
  // subsystem replaces this body; until it exists no program is recognised.
  (void)inputs;
  return std::nullopt;
}

}  // namespace zuviz
