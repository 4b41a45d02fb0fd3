#include "packers/codec_support.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"

// ST-Cruncher 2.0: the "STCR" container, bare or behind the 378-byte loader.
namespace vq::pack {
namespace {

constexpr LoaderForm kProgram{"stcrunch", "2_0", "STCR", 378, 386, 382, 390, 12};

// Any twelve bytes read as a container here; the decoder tests the magic.
PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return loader_program_metadata(input, kProgram);
  if (input.size() < 12) return corrupt(0, "ST-Cruncher header truncated");
  return loader_data_metadata(input, kProgram, be32_at(input, 4), StcrunchMetadata{be32_at(input, 4), input.size()});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  if (is_loader_program(input, kProgram)) return depack_stcrunch(input.subspan(kProgram.container_at));
  return depack_stcrunch(input);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<StcrunchOptions>(settings);
  return o.mode == PackMode::prg ? pack_stcrunch_prg(input, o.depth) : pack_stcrunch(input);
}

}  // namespace

const SingleVersionOps kStcrunchOps{identify, depack, pack};

std::vector<DetectHit> detect_stcrunch(ByteSpan input) {
  if (input.size() < 8) return {};
  if (has_magic_at(input, 0, "STCR")) return {DetectHit{"stcrunch", "2_0", 0, 0}};
  if (is_loader_program(input, kProgram)) return {DetectHit{"stcrunch", "2_0", kProgram.container_at, 0}};
  return {};
}

// PENDING: the ST-Cruncher decoder, packer and packed program replace these
// answers.
PackResult<ByteVec> depack_stcrunch(ByteSpan) { return std::unexpected(not_available_yet("depack_stcrunch")); }
PackResult<ByteVec> pack_stcrunch(ByteSpan) { return std::unexpected(not_available_yet("pack_stcrunch")); }
PackResult<ByteVec> pack_stcrunch_prg(ByteSpan, std::uint32_t) {
  return std::unexpected(not_available_yet("pack_stcrunch_prg"));
}

}  // namespace vq::pack
