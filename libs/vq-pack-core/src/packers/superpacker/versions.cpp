#include <algorithm>

#include "../codec_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"

// Superpacker 3.0: an LSD stream ending in "SP30" whose check word is a copy
// of its first longword.
namespace vq::pack {

namespace {

constexpr std::uint32_t kSp30 = magic_word("SP30");

PackResult<PackMetadata> superpacker_identify(const CatalogueVersion&, ByteSpan input) {
  return identify_superpacker(input);
}

// Its check word is no checksum: the trailer is read without one.
PackResult<ByteVec> superpacker_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  return depack_lsd(input, limit, kSp30, LsdChecksum::unverified);
}

PackResult<ByteVec> superpacker_pack(const CatalogueVersion&, ByteSpan input, const PackSettings&) {
  auto out = pack_lsd(input, 4096, kSp30);
  // An empty stream has no first longword and keeps its trailer as it is.
  if (out && out->size() > 16) std::copy_n(out->begin(), 4, out->end() - 12);
  return out;
}

}  // namespace

const VersionOps kSuperpackerOps{superpacker_identify, superpacker_depack, superpacker_pack};

std::vector<DetectHit> detect_superpacker(ByteSpan input) {
  if (input.size() > 15 && ends_with_magic(input, "SP30")) return {DetectHit{"superpacker", "3_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
