#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kV113TrailerMaxLen = 0x4000000;

std::optional<std::uint32_t> word_at(ByteSpan in, std::uint64_t pos) {
  auto w = bytes_read_be_u32(in, pos);
  if (!w) return std::nullopt;
  return *w;
}

DetectHit hit(std::string_view version, std::uint64_t detail) { return DetectHit{"ice", version, detail, 0}; }

}  // namespace

std::vector<DetectHit> detect_ice(ByteSpan input) {
  if (input.size() >= 12) {
    const std::uint32_t magic = *word_at(input, 0);
    if (magic == kIceMagic) return {hit("2.40", 0)};
    // 2.11 to 2.13 and 2.20 all write "Ice!" data under the same header,
    // but 2.20 writes the 2.40 stream: only a trial decode tells them apart,
    // so both are offered and the chain keeps whichever decodes.
    if (magic == kIceEarlyMagic) return {hit("2.11", 0), hit("2.20", 0)};
    if (is_ice_v211_data_magic(magic)) return {hit("2.11", 0)};
  }
  if (auto m = find_packed_prg_member(input, kIceMagic)) return {hit("2.40", m->offset)};
  if (auto p = ice_find_v113_prg(input)) return {hit("1.13", p->stream_offset)};
  if (auto p = ice_find_early_prg(input)) return {hit("2.11", p->payload_offset)};
  if (auto m = find_packed_prg_member(input, kIceEarlyMagic); m && (m->offset == 452 || m->offset == 474)) {
    return {hit("2.20", m->offset)};
  }
  if (input.size() >= 8 && word_at(input, input.size() - 4) == kIceEarlyMagic &&
      *word_at(input, input.size() - 8) <= kV113TrailerMaxLen) {
    return {hit("1.13", 0)};
  }
  return {};
}

std::optional<FamilyCapabilities> find_ice_capabilities(const PackerCapabilities& report) {
  for (const FamilyCapabilities& family : report.families) {
    if (family.family_id == "ice") return family;
  }
  return std::nullopt;
}

}  // namespace vq::pack
