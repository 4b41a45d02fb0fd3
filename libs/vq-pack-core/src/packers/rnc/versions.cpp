#include "packers/rnc/versions.hpp"

#include "vq/pack/families/rnc.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/rnc.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

PackResult<PackMetadata> rnc_identify_as(ByteSpan input, std::string_view version_id) {
  return is_rnc_prg(input) ? identify_rnc_prg(input, version_id) : identify_rnc_data(input);
}

PackResult<ByteVec> rnc_depack_within(ByteSpan input, std::uint64_t limit) {
  return is_rnc_prg(input) ? depack_rnc_prg(input, limit) : depack_rnc_with_limit(input, limit);
}

PackResult<ByteVec> rnc_depack_entry(ByteSpan input, const UnpackSettings& settings, std::string_view version_id) {
  return run_depack_entry(
      input, settings, [&](ByteSpan in) { return rnc_identify_as(in, version_id); }, rnc_depack_within);
}

}  // namespace

PackResult<ByteVec> depack_entry_rnc_v10(ByteSpan input, const UnpackSettings& settings) {
  return rnc_depack_entry(input, settings, "1_0");
}

PackResult<ByteVec> depack_entry_rnc_v20(ByteSpan input, const UnpackSettings& settings) {
  return rnc_depack_entry(input, settings, "2_0");
}

bool rnc_options_prg_mode(const PackSettings& settings) {
  if (const auto* own = std::get_if<RncOptions>(&settings.options)) return own->mode == PackMode::prg;
  return pack_options_prg_mode(settings);
}

PackResult<ByteVec> pack_rnc_method(ByteSpan data, bool method2) {
  return method2 ? pack_rnc_m2(data) : pack_rnc_m1(data);
}
PackResult<ByteVec> pack_rnc_m1_data(ByteSpan data) { return pack_rnc_m1(data); }
PackResult<ByteVec> pack_rnc_m2_data(ByteSpan data) { return pack_rnc_m2(data); }

PackResult<PackMetadata> RncVersion::identify(ByteSpan input) const { return rnc_identify_as(input, version_id()); }

PackResult<ByteVec> RncVersion::depack(ByteSpan input) const { return rnc_depack_within(input, kDefaultDepackLimit); }

PackResult<ByteVec> RncVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return rnc_depack_within(input, limit);
}

PackResult<ByteVec> RncVersion::pack(ByteSpan input, const PackSettings& settings) const {
  if (rnc_options_prg_mode(settings)) return method1() ? pack_rnc_prg_m1(input) : pack_rnc_prg_m2(input);
  return method1() ? pack_rnc_m1(input) : pack_rnc_m2(input);
}

PackResult<ByteVec> RncVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return method1() ? depack_entry_rnc_v10(input, settings) : depack_entry_rnc_v20(input, settings);
}

PackResult<ByteVec> RncVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return method1() ? depack_entry_rnc_v10(input, settings) : depack_entry_rnc_v20(input, settings);
}

PackResult<ByteVec> RncVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
