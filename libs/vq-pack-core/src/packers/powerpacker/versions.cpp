/*
 * Connects the PowerPacker codec to the version interface. The depack paths meet in one helper
 * that picks the form by its header and takes a byte limit, while packing takes the form from the
 * options. The detected and explicit paths share one entry, which hands identification and that
 * helper to run_depack_entry.
 */
#include "packers/powerpacker/versions.hpp"

#include "vq/pack/families/powerpacker.hpp"
#include "vq/pack/packers/powerpacker.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

PackResult<ByteVec> powerpacker_depack_within(ByteSpan input, std::uint64_t limit) {
  // The limit is held against the declared size before any output is allocated; a size equal to
  // the limit still passes.
  if (is_powerpacker_program(input)) return depack_powerpacker_prg(input, limit);
  return depack_powerpacker(input, limit);
}

// The family's own options give the mode and the table; another family's
// give the mode alone.
PowerPackerOptions powerpacker_pack_options(const PackSettings& settings) {
  if (const auto* own = std::get_if<PowerPackerOptions>(&settings.options)) return *own;
  // A record without a mode field, or one of a family that packs data only, answers false and so
  // gives a bare stream; the table keeps its default.
  PowerPackerOptions o;
  o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
  return o;
}

}  // namespace

PackResult<ByteVec> depack_entry_powerpacker_v20(ByteSpan input, const UnpackSettings& settings) {
  return run_depack_entry(input, settings, identify_powerpacker, powerpacker_depack_within);
}

PackResult<PackMetadata> PowerPackerVersion::identify(ByteSpan input) const { return identify_powerpacker(input); }

PackResult<ByteVec> PowerPackerVersion::depack(ByteSpan input) const {
  return powerpacker_depack_within(input, kDefaultDepackLimit);
}

PackResult<ByteVec> PowerPackerVersion::depack_limited(ByteSpan input, std::uint64_t limit) const {
  return powerpacker_depack_within(input, limit);
}

PackResult<ByteVec> PowerPackerVersion::pack(ByteSpan input, const PackSettings& settings) const {
  const PowerPackerOptions o = powerpacker_pack_options(settings);
  if (o.mode == PackMode::prg) return pack_powerpacker_prg(input, o.efficiency);
  return pack_powerpacker(input, o.efficiency);
}

PackResult<ByteVec> PowerPackerVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_powerpacker_v20(input, settings);
}

PackResult<ByteVec> PowerPackerVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry_powerpacker_v20(input, settings);
}

// Plain pack reads only the mode and the table and rejects no other setting itself, so it goes to
// the checking wrapper as a callback.
PackResult<ByteVec> PowerPackerVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
