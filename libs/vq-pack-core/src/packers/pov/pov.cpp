#include "../codec_support.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"

// POV Packer 1.3: the "POV1" container, bare or behind the 352-byte loader.
namespace vq::pack {
namespace {

constexpr LoaderForm kProgram{"pov", "1_3", "POV1", 352, 360, 356, 360, 8};

// Any eight bytes read as a container here; the decoder tests the magic.
PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return loader_program_metadata(input, kProgram);
  if (input.size() < 8) return corrupt(0, "POV header truncated");
  return loader_data_metadata(input, kProgram, be32_at(input, 4), PovMetadata{be32_at(input, 4), input.size()});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  if (is_loader_program(input, kProgram)) return depack_pov(input.subspan(kProgram.container_at));
  return depack_pov(input);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<PovOptions>(settings);
  return o.mode == PackMode::prg ? pack_pov_prg(input, o.depth) : pack_pov(input);
}

}  // namespace

const SingleVersionOps kPovOps{identify, depack, pack};

std::vector<DetectHit> detect_pov(ByteSpan input) {
  if (input.size() < 8) return {};
  if (has_magic_at(input, 0, "POV1")) return {DetectHit{"pov", "1_3", 0, 0}};
  if (is_loader_program(input, kProgram)) return {DetectHit{"pov", "1_3", kProgram.container_at, 0}};
  return {};
}

// PENDING: the POV decoder, packer and packed program replace these answers.
PackResult<ByteVec> depack_pov(ByteSpan) { return std::unexpected(not_available_yet("depack_pov")); }
PackResult<ByteVec> pack_pov(ByteSpan) { return std::unexpected(not_available_yet("pack_pov")); }
PackResult<ByteVec> pack_pov_prg(ByteSpan, std::uint32_t) { return std::unexpected(not_available_yet("pack_pov_prg")); }

}  // namespace vq::pack
