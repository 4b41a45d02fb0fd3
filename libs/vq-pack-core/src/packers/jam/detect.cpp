#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

std::optional<DetectHit> jam_program_hit(ByteSpan input) {
  if (auto p = jam_prg_probe_v40(input)) return DetectHit{"jam", "4_0", p->start, 0};
  if (auto p = jam_prg_probe(input)) return DetectHit{"jam", p->version, p->start, 0};
  if (auto p = jam_prg_probe_v21(input)) return DetectHit{"jam", "2_1", p->start, 0};
  return std::nullopt;
}

}  // namespace

std::vector<DetectHit> detect_jam(ByteSpan input) {
  if (auto h = jam_program_hit(input)) return {*h};
  auto header = parse_jam_header(input);
  if (!header) return {};
  return {DetectHit{"jam", header->method == JamMethod::Autm ? "2_3" : "4_0", 0, 0}};
}

}  // namespace vq::pack
