#include "packers/fire/versions.hpp"

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/fire.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

using namespace pack_errors;

std::vector<DetectHit> detect_fire(ByteSpan input) {
  if (is_fire_magic(input)) {
    auto total = bytes_read_be_u32(input, 4);
    auto unpacked = bytes_read_be_u32(input, 8);
    // Every release reads the container; which one wrote it is not told.
    if (total && unpacked && *total > 11 && input.size() >= *total) {
      return {DetectHit{"fire", "1_01", 0, 0}, DetectHit{"fire", "2_01", 0, 0}, DetectHit{"fire", "2_04", 0, 0}};
    }
  }
  if (has_fire_v101_trailer(input) && input.size() > 11) return {DetectHit{"fire", "1_01", 0, 0}};
  if (auto at = fire_prg_find_payload(input)) return {DetectHit{"fire", "2_01", *at, 0}, DetectHit{"fire", "2_04", *at, 0}};
  return {};
}

PackResult<PackMetadata> FireVersion::identify(ByteSpan input) const {
  if (fire_prg_find_payload(input)) return identify_fire_prg(input, version_id());
  PackMetadata m;
  m.family = "fire";
  m.codec = "fire";
  if (reads_trailer() && has_fire_v101_trailer(input)) {
    auto unpacked = parse_fire_v101_trailer(input);
    if (!unpacked) return std::unexpected(unpacked.error());
    m.packed_len = input.size() - 8;
    m.unpacked_len = *unpacked;
    m.header_len = 8;
    m.version = "1_01";
    m.input_len = input.size();
    return m;
  }
  auto header = parse_fire_header(input);
  if (!header) return std::unexpected(header.error());
  m.packed_len = header->total_len - 12;
  m.unpacked_len = header->unpacked_len;
  m.header_len = 12;
  m.version = std::string(version_id());
  m.input_len = header->total_len;
  return m;
}

PackResult<ByteVec> FireVersion::depack(ByteSpan input) const {
  if (fire_prg_find_payload(input)) return depack_fire_prg(input);
  if (reads_trailer() && has_fire_v101_trailer(input)) return depack_fire_v101(input, kFireDefaultLimit);
  return depack_fire(input, kFireDefaultLimit);
}

PackResult<ByteVec> FireVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  if (fire_prg_find_payload(input)) {
    auto m = identify_fire_prg(input, version_id());
    if (!m) return std::unexpected(m.error());
    if (*m->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{*m->unpacked_len, limit}));
    return depack_fire_prg(input);
  }
  if (reads_trailer() && has_fire_v101_trailer(input)) return depack_fire_v101(input, limit);
  return depack_fire(input, limit);
}

PackResult<ByteVec> FireVersion::pack(ByteSpan input, const PackSettings& settings) const {
  std::uint64_t window = kFireDefaultWindow;
  if (const auto* fire = std::get_if<FireOptions>(&settings.options)) {
    const bool prg = fire->mode == PackMode::prg;
    const bool preceding = fire->loader == FireLoader::preceding;
    if (preceding && !prg) return std::unexpected(PackError(InvalidOptions{"fire", "preceding loader requires mode=prg"}));
    if (prg) return pack_fire_prg(input, version_id(), fire->offset, preceding);
    if (fire->offset) window = *fire->offset;
  }
  return pack_fire_container(input, window, reads_trailer(), settings.optimal);
}

PackResult<ByteVec> FireVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> FireVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> FireVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
