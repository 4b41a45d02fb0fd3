#include "packers/codec_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/nrv.hpp"
#include "vq/pack/packers/prg_mode.hpp"

// The three NRV versions: each decodes a bare block or a packed program with
// the coder its magic names, and packs with its own.
namespace vq::pack {

namespace {

NrvCoder own_coder(const CatalogueVersion& v) {
  if (v.version_id() == "2d") return NrvCoder::n2d;
  if (v.version_id() == "2e") return NrvCoder::n2e;
  return NrvCoder::n2b;
}

// A bare block's header: `HeaderTooShort` under 12 bytes, `MagicMismatch`
// without one of the three magics.
PackResult<void> check_block(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(pack_errors::HeaderTooShort{12, input.size()});
  if (!nrv_data_magic(input)) return std::unexpected(pack_errors::MagicMismatch{0});
  return {};
}

PackResult<PackMetadata> nrv_identify(const CatalogueVersion& v, ByteSpan input) {
  if (nrv_prg_magic_at(input)) return identify_nrv_prg(input);
  if (auto ok = check_block(input); !ok) return std::unexpected(std::move(ok.error()));
  PackMetadata m;
  m.packed_len = *bytes_read_be_u32(input, 8);
  m.unpacked_len = *bytes_read_be_u32(input, 4);
  m.header_len = 12;
  m.version = std::string(v.version_id());
  m.family = "nrv";
  m.codec = "nrv";
  m.input_len = input.size();
  return m;
}

// A bare block is read by the coder its magic names, as a program's block
// is: another version's coder would turn it into other bytes and call that
// success.
PackResult<ByteVec> nrv_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  if (nrv_prg_magic_at(input)) return depack_nrv_prg(input, limit);
  if (auto ok = check_block(input); !ok) return std::unexpected(std::move(ok.error()));
  return depack_nrv(*nrv_data_magic(input), input.subspan(12), *bytes_read_be_u32(input, 4), limit);
}

// The level of the family's own options reaches the encoder; with another
// family's options it is 5. Optimal parsing, which `pack` alone lets
// through, asks for the deepest chains.
PackResult<ByteVec> nrv_pack(const CatalogueVersion& v, ByteSpan input, const PackSettings& settings) {
  const NrvCoder coder = own_coder(v);
  std::uint8_t level = 5;
  if (const auto* own = std::get_if<NrvOptions>(&settings.options)) level = own->level;
  if (settings.optimal) level = 9;
  if (pack_options_prg_mode(settings)) return pack_nrv_prg(input, coder, level);
  return pack_nrv_block(coder, input, level);
}

}  // namespace

const VersionOps kNrvOps{nrv_identify, nrv_depack, nrv_pack};

std::vector<DetectHit> detect_nrv(ByteSpan input) {
  if (const auto block = nrv_prg_magic_at(input)) return {DetectHit{"nrv", nrv_version_text(block->coder), 0, 0}};
  const auto coder = nrv_data_magic(input);
  if (!coder) return {};
  // Too short for a header: the default coder is proposed, whatever the magic.
  return {DetectHit{"nrv", input.size() < 12 ? "2b" : nrv_version_text(*coder), 0, 0}};
}

}  // namespace vq::pack
