#include "packers/codec_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/upx.hpp"

// UPX Atari TOS 1.0: the "UPX!" data container with an NRV2B-coded stream.
namespace vq::pack {

namespace {

PackResult<PackMetadata> upx_identify(const CatalogueVersion&, ByteSpan input) {
  auto h = parse_upx_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  PackMetadata m;
  m.packed_len = h->packed;
  m.unpacked_len = h->unpacked;
  m.header_len = kUpxHeaderLen;
  m.version = "1_0";
  m.packer_metadata = UpxMetadata{h->unpacked, h->packed, static_cast<std::uint16_t>(input[6] << 8 | input[7])};
  m.family = "upx";
  m.codec = "upx";
  m.input_len = input.size();
  return m;
}

// The container's decoder takes no limit: its declared length is held to
// the caller's before it runs.
PackResult<ByteVec> upx_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  auto h = parse_upx_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  if (h->unpacked > limit) return std::unexpected(pack_errors::OutputTooLarge{h->unpacked, limit});
  return depack_upx(input);
}

PackResult<ByteVec> upx_pack(const CatalogueVersion&, ByteSpan input, const PackSettings& settings) {
  if (pack_options_prg_mode(settings)) return std::unexpected(pack_errors::PackNotSupported{"upx@1_0"});
  if (const auto* o = std::get_if<UpxOptions>(&settings.options)) return pack_upx(input, o->method, o->level);
  return pack_upx(input, UpxMethod::nrv2b, settings.optimal ? 9 : 5);
}

}  // namespace

const VersionOps kUpxOps{upx_identify, upx_depack, upx_pack};

std::vector<DetectHit> detect_upx(ByteSpan input) {
  if (is_upx_container(input)) return {DetectHit{"upx", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
