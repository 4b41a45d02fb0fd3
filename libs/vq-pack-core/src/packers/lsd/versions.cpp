#include "versions.hpp"

#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

namespace {

constexpr std::uint32_t kEndMagic = magic_word("END!");
constexpr std::uint32_t kLsd15Magic = magic_word("LSD!");

}  // namespace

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

std::uint32_t LsdVersion::magic() const { return reads_programs() ? kEndMagic : kLsd15Magic; }

PackResult<PackMetadata> LsdVersion::identify(ByteSpan input) const {
  if (reads_programs() && lsd_prg_find_payload(input)) return identify_lsd_prg(input, version_id());
  auto id = identify_by_trailer(input, magic(), "lsd", version_id());
  if (!id) return std::unexpected(std::move(id.error()));
  id->metadata.packer_metadata = LsdMetadata{id->unpacked_len, id->check, id->seed};
  return std::move(id->metadata);
}

PackResult<ByteVec> LsdVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (reads_programs() && lsd_prg_find_payload(input)) return depack_lsd_prg(input, limit);
  return depack_lsd(input, limit, magic(), LsdChecksum::verified);
}

PackResult<ByteVec> LsdVersion::pack(ByteSpan input, const PackSettings& settings) const {
  if (reads_programs()) {
    const auto* o = std::get_if<LsdOptions>(&settings.options);
    if (o != nullptr && o->mode == PackMode::prg) return pack_lsd_prg(input);
  } else if (pack_options_prg_mode(settings)) {
    return std::unexpected(pack_errors::PackNotSupported{"lsd@1_5"});
  }
  return pack_lsd(input, 4096, magic());
}

}  // namespace vq::pack
