#include "vq/pack/packers/upx.hpp"

namespace vq::pack {

// PENDING: the UPX form of the NRV encoders replaces this answer.
PackResult<ByteVec> pack_upx(ByteSpan, UpxMethod, std::uint8_t) { return std::unexpected(not_available_yet("pack_upx")); }

}  // namespace vq::pack
