/*
 * Connects the 2.0 and 3.0 formats to the calls that identify, unpack and pack data, handing the
 * work to free functions and turning settings into their arguments. The classes use no data
 * members here. Packing through pack_with_settings passes the shared settings check, which
 * receives pack as a callback; calling pack directly skips that check. Errors come back in the
 * result.
 */
#include "packers/speed3/versions.hpp"

#include "vq/pack/packers/speed3.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

PackResult<PackMetadata> Speed3V20Version::identify(ByteSpan input) const { return identify_speed3_v20(input); }

PackResult<ByteVec> Speed3V20Version::depack(ByteSpan input) const {
  return depack_speed3_v20(input, kDefaultDepackLimit);
}

PackResult<ByteVec> Speed3V20Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_speed3_v20(input, limit);
}

// This format has one packer, and settings.optimal is not read here; pack_with_settings names
// RefuseOptimal for the shared check instead.
PackResult<ByteVec> Speed3V20Version::pack(ByteSpan input, const PackSettings& settings) const {
  // Only the family's own options say prg; any other options pack data.
  const auto* own = std::get_if<Speed3Options>(&settings.options);
  if (own != nullptr && own->mode == PackMode::prg) {
    return std::unexpected(PackError(pack_errors::PackNotSupported{"speed3@2_0"}));
  }
  // Options of another family give a flash value of 0.
  return pack_speed3_v20(input, own != nullptr ? own->flash : std::uint16_t{0});
}

PackResult<ByteVec> Speed3V20Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_speed3_v20(input, settings);
}

// Detected and explicit unpacking take the same path, so a change to one usually belongs in the
// other.
PackResult<ByteVec> Speed3V20Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_speed3_v20(input, settings);
}

PackResult<ByteVec> Speed3V20Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

PackResult<PackMetadata> Speed3V30Version::identify(ByteSpan input) const { return identify_speed3_v30(input); }

PackResult<ByteVec> Speed3V30Version::depack(ByteSpan input) const {
  return depack_speed3_v30_auto(input, kDefaultDepackLimit);
}

PackResult<ByteVec> Speed3V30Version::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return depack_speed3_v30_auto(input, limit);
}

PackResult<ByteVec> Speed3V30Version::pack(ByteSpan input, const PackSettings& settings) const {
  // Another family's options pack data with every switch off.
  const auto* own = std::get_if<Speed3Options>(&settings.options);
  // A copy gives both packers a valid object even when own is null.
  const Speed3Options options = own != nullptr ? *own : Speed3Options{};
  // PENDING: a Speed Packer 3 program loader. The program stream that
  // pack_speed3_prg writes holds no code that unpacks it, so a packed program
  // would do nothing when started; until the loader exists no program is packed.
  if (own != nullptr && own->mode == PackMode::prg) {
    return std::unexpected(PackError(pack_errors::PackFailed{"internal: speed3 loader is not available yet"}));
  }
  // Both packers take the same options and differ in how they parse; the greedy one runs unless
  // settings.optimal is set.
  return settings.optimal ? pack_speed3_v30_optimal_options(input, options) : pack_speed3_v30_options(input, options);
}

PackResult<ByteVec> Speed3V30Version::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  // Unlike depack and depack_limited, the limit comes from the settings, and discard_output is
  // passed along with it.
  return depack_speed3_v30_auto(input, depack_limit(settings), settings.discard_output);
}

PackResult<ByteVec> Speed3V30Version::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_speed3_v30_auto(input, depack_limit(settings), settings.discard_output);
}

// The lambda captures this, so the check must call it before this method returns. KeepShorter
// replaces the RefuseOptimal of 2.0, since pack here does act on settings.optimal.
PackResult<ByteVec> Speed3V30Version::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::KeepShorter,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
