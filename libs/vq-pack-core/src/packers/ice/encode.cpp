#include "vq/pack/packers/ice.hpp"

namespace vq::pack {

// PENDING: the Pack-Ice encoders (2.11 and 2.40 data streams, picture
// pre-pass, 1.13 stream), the program packers with their stored loaders
// and the corrected-loader repair replace these bodies; until then each
// says that it is not available yet.
PackResult<ByteVec> pack_ice_v211(ByteSpan, std::uint8_t) { return std::unexpected(not_available_yet("pack_ice_v211")); }
PackResult<ByteVec> pack_ice_v211_picture(ByteSpan) {
  return std::unexpected(not_available_yet("pack_ice_v211_picture"));
}
PackResult<ByteVec> pack_ice_v212_picture(ByteSpan) {
  return std::unexpected(not_available_yet("pack_ice_v212_picture"));
}
PackResult<ByteVec> pack_ice_prg_v211(ByteSpan, bool) { return std::unexpected(not_available_yet("pack_ice_prg_v211")); }
PackResult<ByteVec> pack_ice_v240_data(ByteSpan, bool, std::uint32_t, std::uint32_t) {
  return std::unexpected(not_available_yet("pack_ice_v240_data"));
}
PackResult<ByteVec> pack_ice_picture(ByteSpan) { return std::unexpected(not_available_yet("pack_ice_picture")); }
PackResult<ByteVec> pack_ice_v240_picture(ByteSpan, bool) {
  return std::unexpected(not_available_yet("pack_ice_v240_picture"));
}
PackResult<ByteVec> pack_ice_prg_v240(ByteSpan, bool, IcePrgLoader, std::uint32_t) {
  return std::unexpected(not_available_yet("pack_ice_prg_v240"));
}
PackResult<ByteVec> pack_ice_v113(ByteSpan, bool) { return std::unexpected(not_available_yet("pack_ice_v113")); }
PackResult<ByteVec> pack_ice_prg_v113(ByteSpan, bool) { return std::unexpected(not_available_yet("pack_ice_prg_v113")); }

PackResult<ByteVec> ice_prg_repair(PackResult<ByteVec> packed, std::string_view, bool historical) {
  if (!packed || historical) return packed;
  return std::unexpected(not_available_yet("ice_prg_repair"));
}

}  // namespace vq::pack
