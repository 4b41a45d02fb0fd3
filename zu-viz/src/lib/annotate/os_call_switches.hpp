// The annotation switches of a run in the form the system-call annotator
// takes them; every listing that runs the annotator packs them here.
#pragma once

#include <cstdint>

#include "core/dis_options.hpp"
#include "vq/annotate/records.hpp"

namespace zuviz {

inline vq::annotate::AnnotationSwitches os_call_switches(const DisOptions& options) {
  vq::annotate::AnnotationSwitches switches;
  switches.traps = options.annotate_traps ? 1 : 0;
  switches.hw = options.annotate_hw ? 1 : 0;
  switches.vdi = options.annotate_vdi ? 1 : 0;
  switches.aes = options.annotate_aes ? 1 : 0;
  switches.machine = static_cast<std::uint8_t>(options.machine);
  return switches;
}

}  // namespace zuviz
