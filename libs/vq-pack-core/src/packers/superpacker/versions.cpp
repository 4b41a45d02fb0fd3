#include "packers/codec_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"

// Superpacker 3.0: an LSD stream ending in "SP30" whose check word is a copy
// of its first longword.
namespace vq::pack {

namespace {

PackResult<PackMetadata> superpacker_identify(const CatalogueVersion&, ByteSpan input) {
  return identify_superpacker(input);
}

// Its check word is no checksum: the trailer is read without one.
PackResult<ByteVec> superpacker_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  return depack_lsd_sp30_limited(input, limit);
}

PackResult<ByteVec> superpacker_pack(const CatalogueVersion&, ByteSpan input, const PackSettings&) {
  return pack_lsd_sp30(input);
}

}  // namespace

const VersionOps kSuperpackerOps{superpacker_identify, superpacker_depack, superpacker_pack};

std::vector<DetectHit> detect_superpacker(ByteSpan input) {
  if (input.size() > 15 && ends_with_magic(input, "SP30")) return {DetectHit{"superpacker", "3_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
