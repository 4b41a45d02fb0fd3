#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {

// PENDING: the SP20 greedy packer and its in-place proof replace this answer.
PackResult<ByteVec> pack_speed3_v20(ByteSpan, std::uint16_t) {
  return std::unexpected(not_available_yet("pack_speed3_v20"));
}

}  // namespace vq::pack
