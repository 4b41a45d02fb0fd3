#include "packers/codec_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"

// Zuul Packer 1.0: an LSD stream with a zero magic, packed with a 256-byte
// window.
namespace vq::pack {

namespace {

PackResult<PackMetadata> zuul_identify(const CatalogueVersion&, ByteSpan input) { return identify_zuul(input); }

PackResult<ByteVec> zuul_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  return depack_lsd_zero_magic_limited(input, limit);
}

PackResult<ByteVec> zuul_pack(const CatalogueVersion&, ByteSpan input, const PackSettings&) {
  return pack_lsd_zero_magic(input);
}

}  // namespace

const VersionOps kZuulOps{zuul_identify, zuul_depack, zuul_pack};

// A zero magic proves nothing by itself: only a stream whose checksum holds
// is proposed, and tentatively when it declares no output.
std::vector<DetectHit> detect_zuul(ByteSpan input) {
  auto trailer = parse_backward_lz77_trailer(input, 0);
  if (!trailer) return {};
  return {DetectHit{"zuul", "1_0", 0, static_cast<std::uint8_t>(trailer->unpacked_len == 0 ? 2 : 0)}};
}

}  // namespace vq::pack
