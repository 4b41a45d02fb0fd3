#include "packers/codec_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/packers/upack.hpp"

// LSD Re-Compacter 1.0: the "LSD1" container, bare or behind the UPACK loader.
namespace vq::pack {

namespace {

std::uint32_t be32(ByteSpan in, std::uint64_t pos) { return *bytes_read_be_u32(in, pos); }

PackResult<PackMetadata> upack_identify(const CatalogueVersion&, ByteSpan input) {
  PackMetadata m;
  m.version = "1_0";
  m.family = "upack";
  m.codec = "upack";
  m.input_len = input.size();
  if (is_upack_prg(input)) {
    const std::uint32_t data = be32(input, 6);
    m.packed_len = data < 12 ? 0 : data - 12;
    m.unpacked_len = be32(input, 398);
    m.header_len = 406;
    m.is_program = true;
    return m;
  }
  if (input.size() < 12) return std::unexpected(pack_errors::HeaderTooShort{12, input.size()});
  if (!is_upack_container(input)) return std::unexpected(pack_errors::MagicMismatch{8});
  m.packed_len = input.size() - 12;
  m.unpacked_len = be32(input, 4);
  m.header_len = 12;
  m.packer_metadata = UpackMetadata{be32(input, 4)};
  return m;
}

// A program's container decodes under the same limit as a bare one.
PackResult<ByteVec> upack_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  if (!is_upack_prg(input)) return depack_upack(input, limit);
  const std::uint64_t len = be32(input, kUpackPrgContainerOffset);
  if (input.size() - kUpackPrgContainerOffset < len) {
    return std::unexpected(pack_errors::CorruptInput{kUpackPrgContainerOffset, "UPACK PRG payload truncated"});
  }
  return depack_upack(input.subspan(kUpackPrgContainerOffset, len), limit);
}

PackResult<ByteVec> upack_pack(const CatalogueVersion&, ByteSpan input, const PackSettings& settings) {
  return pack_options_prg_mode(settings) ? pack_upack_prg(input) : pack_upack(input);
}

}  // namespace

const VersionOps kUpackOps{upack_identify, upack_depack, upack_pack};

std::vector<DetectHit> detect_upack(ByteSpan input) {
  if (is_upack_container(input) || is_upack_prg(input)) return {DetectHit{"upack", "1_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
