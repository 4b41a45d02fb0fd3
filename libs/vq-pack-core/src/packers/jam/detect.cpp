#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

// PENDING: the recognisers of the JAM 4.0, 2.4/3.0 and 2.1 packed programs
// replace this once their loaders are built; until then no JAM program is
// recognised and only bare members are detected.
std::optional<DetectHit> jam_program_hit(ByteSpan) { return std::nullopt; }

}  // namespace

std::vector<DetectHit> detect_jam(ByteSpan input) {
  if (auto h = jam_program_hit(input)) return {*h};
  auto header = parse_jam_header(input);
  if (!header) return {};
  return {DetectHit{"jam", header->method == JamMethod::Autm ? "2_3" : "4_0", 0, 0}};
}

}  // namespace vq::pack
