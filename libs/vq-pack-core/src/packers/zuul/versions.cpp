#include "versions.hpp"

#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"

namespace vq::pack {

// A zero magic proves nothing by itself: only a stream whose checksum holds
// is proposed, and tentatively when it declares no output.
std::vector<DetectHit> detect_zuul(ByteSpan input) {
  auto trailer = parse_backward_lz77_trailer(input, 0);
  if (!trailer) return {};
  return {DetectHit{"zuul", "1_0", 0, static_cast<std::uint8_t>(trailer->unpacked_len == 0 ? 2 : 0)}};
}

PackResult<PackMetadata> ZuulVersion::identify(ByteSpan input) const { return identify_zuul(input); }

PackResult<ByteVec> ZuulVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_lsd(input, limit, 0, LsdChecksum::verified);
}

PackResult<ByteVec> ZuulVersion::pack(ByteSpan input, const PackSettings&) const { return pack_lsd(input, 256, 0); }

}  // namespace vq::pack
