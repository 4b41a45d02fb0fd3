#include "packers/codec_version.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/pack/packers/prg_mode.hpp"

// LSD Packer 1.2 reads "END!" streams and its packed programs, 1.5 "LSD!"
// streams alone.
namespace vq::pack {

namespace {

constexpr std::uint32_t kEndMagic = magic_word("END!");
constexpr std::uint32_t kLsd15Magic = magic_word("LSD!");

bool reads_programs(const CatalogueVersion& v) { return v.version_id() == "1_2"; }
std::uint32_t lsd_magic(const CatalogueVersion& v) { return reads_programs(v) ? kEndMagic : kLsd15Magic; }

PackResult<PackMetadata> lsd_identify(const CatalogueVersion& v, ByteSpan input) {
  if (reads_programs(v) && lsd_prg_find_payload(input)) return identify_lsd_prg(input, v.version_id());
  auto id = identify_by_trailer(input, lsd_magic(v), "lsd", v.version_id());
  if (!id) return std::unexpected(std::move(id.error()));
  id->metadata.packer_metadata = LsdMetadata{id->unpacked_len, id->check, id->seed};
  return std::move(id->metadata);
}

PackResult<ByteVec> lsd_depack(const CatalogueVersion& v, ByteSpan input, std::uint64_t limit) {
  if (reads_programs(v)) {
    if (lsd_prg_find_payload(input)) return depack_lsd_prg_limited(input, limit);
    return depack_lsd_end_limited(input, limit);
  }
  return depack_lsd_with_magic(input, kLsd15Magic, limit);
}

PackResult<ByteVec> lsd_pack(const CatalogueVersion& v, ByteSpan input, const PackSettings& settings) {
  if (reads_programs(v)) {
    const auto* o = std::get_if<LsdOptions>(&settings.options);
    if (o != nullptr && o->mode == PackMode::prg) return pack_lsd_prg(input);
  } else if (pack_options_prg_mode(settings)) {
    return std::unexpected(pack_errors::PackNotSupported{"lsd@1_5"});
  }
  return reads_programs(v) ? pack_lsd_end(input) : pack_lsd_with_magic(input, kLsd15Magic);
}

}  // namespace

const VersionOps kLsdOps{lsd_identify, lsd_depack, lsd_pack};

PackResult<TrailerIdentity> identify_by_trailer(ByteSpan input, std::uint32_t magic, std::string_view family,
                                                std::string_view version) {
  auto t = read_trailer_words(input, magic);
  if (!t) return std::unexpected(std::move(t.error()));
  TrailerIdentity id;
  PackMetadata& m = id.metadata;
  m.packed_len = input.size() - 16;
  m.unpacked_len = t->unpacked_len;
  m.header_len = 16;
  m.version = std::string(version);
  m.family = family;
  m.codec = family;
  m.input_len = input.size();
  id.unpacked_len = t->unpacked_len;
  id.check = t->check;
  id.seed = t->seed;
  return id;
}

std::vector<DetectHit> detect_lsd(ByteSpan input) {
  if (input.size() < 4) return {};
  if (ends_with_magic(input, "LSD!")) return {DetectHit{"lsd", "1_5", 0, 0}};
  if (ends_with_magic(input, "END!")) return {DetectHit{"lsd", "1_2", 0, 0}};
  if (lsd_prg_find_payload(input)) return {DetectHit{"lsd", "1_2", kLsdPrgPayloadOffset, 0}};
  return {};
}

}  // namespace vq::pack
