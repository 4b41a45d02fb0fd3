#include "vq/pack/packers/crack_art.hpp"
#include "vq/pack/packers/detect_rules.hpp"

namespace vq::pack {

// A header the decoder would take: the magic, version byte 1, a known
// resolution, the whole palette and a stride inside the screen.
std::vector<DetectHit> detect_crack_art(ByteSpan input) {
  if (is_crack_art(input)) return {DetectHit{"crack_art", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
