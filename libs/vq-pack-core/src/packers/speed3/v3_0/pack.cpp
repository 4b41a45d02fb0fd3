#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {

// PENDING: the Speed Packer 3 greedy parse and stream encoder replace this
// answer.
PackResult<ByteVec> pack_speed3_v30_options(ByteSpan, const Speed3Options&) {
  return std::unexpected(not_available_yet("pack_speed3_v30_options"));
}

// PENDING: the Speed Packer 3 optimal parse replaces this answer.
PackResult<ByteVec> pack_speed3_v30_optimal_options(ByteSpan, const Speed3Options&) {
  return std::unexpected(not_available_yet("pack_speed3_v30_optimal_options"));
}

}  // namespace vq::pack
