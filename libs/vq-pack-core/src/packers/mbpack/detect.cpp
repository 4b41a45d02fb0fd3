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
// is tentative and names the 12-byte trailer's place. Where the check word
// is also the XOR of the first word and every stream word, as the packer
// writes it, the trailer holds as firmly as a magic would.
std::vector<DetectHit> detect_mbpack(ByteSpan input) {
  if (is_mbpack_prg(input)) return {DetectHit{"mbpack", "1_0", kProgramStreamAt, 0}};
  if (input.size() >= 12) {
    const std::uint64_t n = input.size();
    const std::uint64_t unpacked = be32_at(input, n - 4);
    if (unpacked >= 1 && unpacked <= kMostUnpacked) {
      std::uint32_t check = be32_at(input, n - 12) ^ be32_at(input, n - 8);
      for (std::uint64_t at = (n - 12) % 4; at < n - 12; at += 4) check ^= be32_at(input, at);
      return {DetectHit{"mbpack", "1_0", n - 12, static_cast<std::uint8_t>(check == 0 ? 0 : 2)}};
    }
  }
  return {};
}

}  // namespace vq::pack
