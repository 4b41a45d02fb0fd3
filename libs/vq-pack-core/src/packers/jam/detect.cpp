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
  if (auto header = parse_jam_header(input)) {
    return {DetectHit{"jam", header->method == JamMethod::Autm ? "2_3" : "4_0", 0, 0}};
  }
  // JAM 1.0 data ends in a trailer without a magic, which the framings of
  // other packers keep: its checksum word is what proves it. The stream
  // with "JEK!" after it is the JEK family's data and is left to it.
  const JamV10Stream framed(input);
  const bool jek = input.size() >= 4 && framed.stream().size() + 4 == input.size() && framed.magic().empty();
  if (!jek && jam_v10_checksum_fits(framed.stream())) return {DetectHit{"jam", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
