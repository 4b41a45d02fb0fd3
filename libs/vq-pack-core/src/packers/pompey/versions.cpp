#include "packers/pompey/versions.hpp"

#include "vq/pack/packers/pompey.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

PackResult<PackMetadata> PompeyVersion::identify(ByteSpan input) const { return identify_pompey(input, version_id()); }

PackResult<ByteVec> PompeyVersion::depack(ByteSpan input) const { return depack_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> PompeyVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  const auto blob = pompey_prg_blob(pompey_prg_find_payload(input));
  return depack_pompey(blob ? blob->bytes : input, limit, v19());
}

PackResult<ByteVec> PompeyVersion::pack(ByteSpan input, const PackSettings& settings) const {
  const auto* options = std::get_if<PompeyOptions>(&settings.options);
  if (options != nullptr && options->mode == PackMode::prg) return pack_pompey_prg(input, v19());
  return settings.optimal ? pack_pompey_optimal(input, v19()) : pack_pompey(input, v19());
}

PackResult<ByteVec> PompeyVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> PompeyVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> PompeyVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
