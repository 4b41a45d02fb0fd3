#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/mbpack.hpp"

namespace vq::pack {
namespace {

// The stream sits behind the 472-byte loader of a packed program.
constexpr std::uint64_t kProgramStreamAt = 472;
constexpr std::uint64_t kMostUnpacked = 0x1000000;

}  // namespace

// A packed program is known by its loader. Raw data has no magic: only the
// trailing unpacked length, which many files satisfy by chance, so the hit
// is tentative and names the 12-byte trailer's place.
std::vector<DetectHit> detect_mbpack(ByteSpan input) {
  if (is_mbpack_prg(input)) return {DetectHit{"mbpack", "1_0", kProgramStreamAt, 0}};
  if (input.size() >= 12) {
    const std::uint64_t unpacked = be32_at(input, input.size() - 4);
    if (unpacked >= 1 && unpacked <= kMostUnpacked) return {DetectHit{"mbpack", "1_0", input.size() - 12, 2}};
  }
  return {};
}

}  // namespace vq::pack
