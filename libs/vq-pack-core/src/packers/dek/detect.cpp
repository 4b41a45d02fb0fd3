// Where DEK data is found: bare, or behind the 466-byte loader of a packed
// program. Both forms are taken from the start of the input, so the hit's
// offset is 0 either way.
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/detect_rules.hpp"

namespace vq::pack {

std::vector<DetectHit> detect_dek(ByteSpan input) {
  if (input.size() >= 478 && input[0] == 0x60 && input[1] == 0x1A && has_magic_at(input, 466, "DEK!")) {
    return {DetectHit{"dek", "1_0", 0, 0}};
  }
  if (has_magic_at(input, 0, "DEK!")) return {DetectHit{"dek", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
