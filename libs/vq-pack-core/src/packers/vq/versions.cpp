#include "packers/vq/versions.hpp"

#include "vq/pack/packers/vq.hpp"

namespace vq::pack {

PackResult<ByteVec> VqSizeVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_vq_size(input, settings);
}

// PENDING: the VQ-SIZE probe and decoder replace this answer; until then
// the entry says the version is not available yet.
PackResult<ByteVec> depack_entry_vq_size(ByteSpan, const UnpackSettings&) {
  return std::unexpected(version_not_available_yet("vq", "size"));
}

}  // namespace vq::pack
