#include "packers/codec_version.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/stonecracker.hpp"

// StoneCracker 4.04 and 3.00 share every operation; the header's magic, not
// the selected version, says which format an input is.
namespace vq::pack {

namespace {

std::string_view family_version(std::string_view format_version) {
  return format_version == "3_00" || format_version == "2_99" ? "3_00" : "4_04";
}

PackResult<PackMetadata> stonecracker_identify(const CatalogueVersion&, ByteSpan input) {
  return is_stonecracker_prg(input) ? identify_stonecracker_prg(input) : identify_stonecracker(input);
}

// A program's stream is held to the same limit as a bare one.
PackResult<ByteVec> stonecracker_depack(const CatalogueVersion&, ByteSpan input, std::uint64_t limit) {
  if (is_stonecracker_prg(input)) return depack_stonecracker(input.subspan(kStonecrackerPrgHeader), limit);
  return depack_stonecracker(input, limit);
}

// The format byte follows the StoneCracker options' `version` when they are
// given, else the selected version.
PackResult<ByteVec> stonecracker_pack(const CatalogueVersion& v, ByteSpan input, const PackSettings& settings) {
  std::uint8_t format = v.version_id() == "3_00" ? 1 : 0;
  bool prg = pack_options_prg_mode(settings);
  if (const auto* o = std::get_if<StonecrackerOptions>(&settings.options)) {
    format = o->version == StonecrackerTarget::s300 || o->version == StonecrackerTarget::s299 ? 1 : 0;
    prg = o->mode == PackMode::prg;
  }
  if (prg) return pack_stonecracker_prg(input, format, settings.optimal);
  return settings.optimal ? pack_stonecracker_optimal(input, format) : pack_stonecracker(input, format);
}

}  // namespace

const VersionOps kStonecrackerOps{stonecracker_identify, stonecracker_depack, stonecracker_pack,
                                  PackSettingsCheck::KeepShorter};

std::vector<DetectHit> detect_stonecracker(ByteSpan input) {
  if (is_stonecracker_prg(input)) {
    auto m = identify_stonecracker_prg(input);
    return {DetectHit{"stonecracker", m ? family_version(m->version) : "4_04", 0, 0}};
  }
  const auto version = stonecracker_magic_version(input);
  if (!version) return {};
  return {DetectHit{"stonecracker", family_version(*version), 0, 0}};
}

}  // namespace vq::pack
