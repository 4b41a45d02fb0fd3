#include "packers/codec_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/jek.hpp"
#include "vq/pack/packers/lsd.hpp"

// The six JEK Packer versions share every operation; 2.2 packs programs
// behind the loader of 2.1.
namespace vq::pack {

namespace {

bool program_shaped(ByteSpan input) { return input.size() > 27 && input[0] == 0x60 && input[1] == 0x1A; }

// The loader length when the input is a packed program, 0 for a bare stream.
// A program-shaped input whose loaders could not be compared gets that
// answer rather than a reading as a bare stream.
PackResult<std::uint64_t> loader_length(ByteSpan input) {
  auto stub = jek_prg_match_stub(input);
  if (!stub) {
    if (program_shaped(input)) return std::unexpected(std::move(stub.error()));
    return 0;
  }
  return stub->value_or(0);
}

PackResult<PackMetadata> jek_identify(const CatalogueVersion& v, ByteSpan input) {
  auto loader = loader_length(input);
  if (!loader) return std::unexpected(std::move(loader.error()));
  if (*loader > 0) return identify_jek_prg(input, v.version_id());
  auto id = identify_by_trailer(input, kJekMagic, "jek", v.version_id());
  if (!id) return std::unexpected(std::move(id.error()));
  id->metadata.packer_metadata = JekMetadata{id->unpacked_len, id->check, id->seed};
  return std::move(id->metadata);
}

PackResult<ByteVec> jek_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  auto loader = loader_length(input);
  if (!loader) return std::unexpected(std::move(loader.error()));
  if (*loader > 0) return depack_jek_prg_limited(input, limit);
  return depack_jek_data_limited(input, limit);
}

PackResult<ByteVec> jek_pack(const CatalogueVersion& v, ByteSpan input, const PackSettings& settings) {
  const auto* o = std::get_if<JekOptions>(&settings.options);
  if (o != nullptr && o->mode == PackMode::prg) {
    // 2.2 shipped the loaders of 2.1.
    return pack_jek_prg(input, *o, v.version_id() == "2_2" ? "2_1" : v.version_id());
  }
  return pack_jek_data(input);
}

}  // namespace

const VersionOps kJekOps{jek_identify, jek_depack, jek_pack};

// A packed program ends with its stream's "JEK!" too: its loader is looked
// for first, or the hit would never carry the loader's length.
std::vector<DetectHit> detect_jek(ByteSpan input) {
  auto stub = jek_prg_match_stub(input);
  if (stub && *stub) return {DetectHit{"jek", "2_0", **stub, 0}};
  if (ends_with_magic(input, "JEK!")) return {DetectHit{"jek", "2_0", 0, 0}};
  return {};
}

}  // namespace vq::pack
