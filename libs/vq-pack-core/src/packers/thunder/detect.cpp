// Where a Thunder member is found: an "ATOM" container at the start, a 1.0
// self-extracting program, or a program whose image carries the container
// at 496. Release 2 and release 1.0 share the container; only one whose
// last word leaves room for release 2's table is offered to release 2.
#include "vq/pack/packers/detect_rules.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/thunder.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kImageAt = 496;
constexpr std::uint64_t kPrgMemberAt = 422;

// A container of total length t (t >= 16, inside `room`) whose last long g
// lies at least 12 bytes below t - 4. Every sum is in 64 bits.
bool release_2_shape(ByteSpan container, std::uint64_t room) {
  const std::uint64_t t = be32_at(container, 8);
  if (t < 16 || t > room) return false;
  const std::uint64_t g = be32_at(container, t - 4);
  return g <= t - 4 && t - 4 - g >= 12;
}

std::vector<DetectHit> both_releases(std::uint64_t at) {
  return {DetectHit{"thunder", "2", at, 0}, DetectHit{"thunder", "1_0", at, 1}};
}

}  // namespace

std::vector<DetectHit> detect_thunder(ByteSpan input) {
  const bool atom = has_magic_at(input, 0, "ATOM");
  if (atom && input.size() >= 16 && release_2_shape(input, input.size())) return both_releases(0);
  if (atom && input.size() >= 12) {
    const std::uint64_t t = be32_at(input, 8);
    if (t >= 12 && t <= input.size()) return {DetectHit{"thunder", "1_0", 0, 0}};
  }
  if (is_thunder_prg(input)) return {DetectHit{"thunder", "1_0", kPrgMemberAt, 0}};
  if (input.size() >= 512 && input[0] == 0x60 && input[1] == 0x1A && has_magic_at(input, kImageAt, "ATOM") &&
      release_2_shape(input.subspan(kImageAt), input.size() - kImageAt)) {
    return both_releases(kImageAt);
  }
  return {};
}

}  // namespace vq::pack
