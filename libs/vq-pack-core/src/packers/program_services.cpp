#include "vq/pack/packers/program_services.hpp"

namespace vq::pack {

// PENDING: the UPACK codec has no Parts; its program container waits for it.
PackResult<ByteVec> pack_upack_prg(ByteSpan) { return std::unexpected(not_available_yet("pack_upack_prg")); }

// PENDING: the UPX codec's NRV2B decoder replaces this body; no real UPX
// container is at hand yet to check one against.
PackResult<ByteVec> depack_upx_nrv2b(ByteSpan, std::uint64_t, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_upx_nrv2b"));
}

}  // namespace vq::pack
