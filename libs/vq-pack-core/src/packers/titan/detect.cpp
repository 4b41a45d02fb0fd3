#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/detect_rules.hpp"

namespace vq::pack {

// Both magics name the one release; the header's lengths are the probe's
// business.
std::vector<DetectHit> detect_titan(ByteSpan input) {
  if (has_magic_at(input, 0, "TITN") || has_magic_at(input, 0, "TPAK")) return {DetectHit{"titan", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
