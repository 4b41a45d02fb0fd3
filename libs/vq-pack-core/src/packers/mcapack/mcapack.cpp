#include "../codec_support.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"

// MCA Packer 1.0: the "Cru_" container, bare or behind the 386-byte loader.
namespace vq::pack {
namespace {

constexpr LoaderForm kProgram{"mcapack", "1_0", "Cru_", 386, 398, 394, 398, 12};

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return loader_program_metadata(input, kProgram);
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "Cru_")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return loader_data_metadata(input, kProgram, be32_at(input, 8), McapackMetadata{be32_at(input, 8)});
}

// A program's container is held to the caller's limit as a bare one is.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_loader_program(input, kProgram)) return depack_mcapack(input.subspan(kProgram.container_at), limit);
  return depack_mcapack(input, limit);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<McapackOptions>(settings);
  return o.mode == PackMode::prg ? pack_mcapack_prg(input, o.mode) : pack_mcapack(input);
}

}  // namespace

const SingleVersionOps kMcapackOps{identify, depack, pack};

std::vector<DetectHit> detect_mcapack(ByteSpan input) {
  if (has_magic_at(input, 0, "Cru_") || is_loader_program(input, kProgram)) return {DetectHit{"mcapack", "1_0", 0, 0}};
  return {};
}

// PENDING: the MCA decoder, encoder and packed-program producer replace
// these answers.
PackResult<ByteVec> depack_mcapack(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_mcapack"));
}
PackResult<ByteVec> pack_mcapack(ByteSpan) { return std::unexpected(not_available_yet("pack_mcapack")); }
PackResult<ByteVec> pack_mcapack_prg(ByteSpan, PackMode) { return std::unexpected(not_available_yet("pack_mcapack_prg")); }

}  // namespace vq::pack
