#include "versions.hpp"

#include <algorithm>

#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"

namespace vq::pack {

namespace {
constexpr std::uint32_t kSp30 = magic_word("SP30");
}  // namespace

std::vector<DetectHit> detect_superpacker(ByteSpan input) {
  if (input.size() > 15 && ends_with_magic(input, "SP30")) return {DetectHit{"superpacker", "3_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> SuperpackerVersion::identify(ByteSpan input) const { return identify_superpacker(input); }

// Its check word is no checksum: the trailer is read without one.
PackResult<ByteVec> SuperpackerVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_lsd(input, limit, kSp30, LsdChecksum::unverified);
}

PackResult<ByteVec> SuperpackerVersion::pack(ByteSpan input, const PackSettings&) const {
  auto out = pack_lsd(input, 4096, kSp30);
  // Superpacker keeps the first longword where the checksum belongs; an
  // empty stream has no first longword and keeps its trailer as it is.
  if (out && out->size() > 16) std::copy_n(out->begin(), 4, out->end() - 12);
  return out;
}

}  // namespace vq::pack
