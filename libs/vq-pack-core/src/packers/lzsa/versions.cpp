#include "packers/lzsa/versions.hpp"

#include "vq/pack/packers/lzsa.hpp"
#include "vq/pack/packers/prg_mode.hpp"

// Both LZSA versions: a packed program when either loader is recognised
// (the version's own program operations then probe with their own code),
// else the bare container.
namespace vq::pack {
namespace {

bool is_v1(std::string_view version) { return version == "1_0"; }

PackResult<PackMetadata> identify_as(std::string_view version, ByteSpan input) {
  if (lzsa_prg_is_packed(input))
    return identify_lzsa_prg(input, version);
  return identify_lzsa_data(input, version);
}

PackResult<ByteVec> depack_as(std::string_view version, ByteSpan input,
                              std::uint64_t limit) {
  if (lzsa_prg_is_packed(input))
    return depack_lzsa_prg(input, version, limit);
  return is_v1(version) ? depack_lzsa1_data_limited(input, limit)
                        : depack_lzsa2_data_limited(input, limit);
}

PackResult<PackMetadata> lzsa_identify(const CatalogueVersion &v,
                                       ByteSpan input) {
  return identify_as(v.version_id(), input);
}

PackResult<ByteVec> lzsa_depack(const CatalogueVersion &v, ByteSpan input,
                                std::uint64_t limit) {
  return depack_as(v.version_id(), input, limit);
}

// The family's own options give the mode and the level; another family's
// give the mode alone, with level 5, or 9 when an optimal parse is asked.
LzsaOptions pack_options(const PackSettings &settings) {
  if (const auto *own = std::get_if<LzsaOptions>(&settings.options))
    return *own;
  LzsaOptions o;
  o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
  o.level = settings.optimal ? 9 : 5;
  return o;
}

PackResult<ByteVec> lzsa_pack(const CatalogueVersion &v, ByteSpan input,
                              const PackSettings &settings) {
  const LzsaOptions o = pack_options(settings);
  if (o.mode == PackMode::prg)
    return pack_lzsa_prg(input, o, v.version_id());
  return is_v1(v.version_id()) ? pack_lzsa1(input, o) : pack_lzsa2(input, o);
}

PackResult<ByteVec> depack_entry_as(std::string_view version, ByteSpan input,
                                    const UnpackSettings &settings) {
  return run_depack_entry(
      input, settings,
      [version](ByteSpan in) { return identify_as(version, in); },
      [version](ByteSpan in, std::uint64_t limit) {
        return depack_as(version, in, limit);
      });
}

} // namespace

const VersionOps kLzsaOps{lzsa_identify, lzsa_depack, lzsa_pack};

PackResult<ByteVec> depack_entry_lzsa_v10(ByteSpan input,
                                          const UnpackSettings &settings) {
  return depack_entry_as("1_0", input, settings);
}

PackResult<ByteVec> depack_entry_lzsa_v20(ByteSpan input,
                                          const UnpackSettings &settings) {
  return depack_entry_as("2_0", input, settings);
}

std::vector<DetectHit> detect_lzsa(ByteSpan input) {
  if (const auto prg = lzsa_prg_version(input))
    return {DetectHit{"lzsa", prg->version, prg->payload_offset, 0}};
  if (is_lzs2_header(input))
    return {DetectHit{"lzsa", "2_0", 0, 0}};
  if (is_lzs1_header(input))
    return {DetectHit{"lzsa", "1_0", 0, 0}};
  return {};
}

} // namespace vq::pack
