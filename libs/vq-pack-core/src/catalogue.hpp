// The registry's own families and versions as table rows: what the family
// table says of each version (id, aliases, flags, modes), read back through
// the two interfaces. A version whose codec is built gets a class of its
// own in its family's folder, and the table points at that instead.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct ModeFlags {
  bool data = false;
  bool prg = false;
};

struct VersionExtras {
  bool has_artifact = true;
  bool shape_match_only = false;
  bool aux_flag = false;
  bool prg_depack_label = false;  // mode_labels gives "prgdepak" for prg
  bool supports_nothing = false;  // every data operation answers UnvendoredVersion
};

struct VersionRow {
  std::string_view id;
  std::span<const std::string_view> aliases;
  VersionCapabilities caps;
  ProvenanceClass provenance = ProvenanceClass::verified;
  std::span<const PackMode> modes;
  ModeSupport data_support;
  ModeSupport prg_support;
  ClaimedModes claimed;
  ModeFlags optimal;
  VersionExtras extras;
  std::uint64_t aux_value = 0;
  std::span<const OptionSpec> specs{};  // the option keys the version takes, in the order its messages name them

  constexpr VersionRow with_specs(std::span<const OptionSpec> option_specs) const {
    VersionRow r = *this;
    r.specs = option_specs;
    return r;
  }
};

inline constexpr PackMode kDataPrg[] = {PackMode::data, PackMode::prg};
inline constexpr PackMode kData[] = {PackMode::data};
inline constexpr PackMode kPrg[] = {PackMode::prg};
inline constexpr std::span<const PackMode> kNoModes{};

namespace catalogue_detail {

constexpr bool flag(char c) { return c == 'T' || c == '1'; }

// Per-mode support as the family table writes it: "TT" (pack and depack in
// every mode), "FT" (depack only, every mode), "D" (data only), "dF"
// (depack data only), "P" (prg only), "pF" (depack prg only), "FF" (none).
constexpr void mode_support_code(std::string_view code, ModeSupport& data, ModeSupport& prg) {
  const ModeSupport both{true, true};
  const ModeSupport depack_only{false, true};
  const ModeSupport none{false, false};
  data = none;
  prg = none;
  if (code == "TT") {
    data = both;
    prg = both;
  } else if (code == "FT") {
    data = depack_only;
    prg = depack_only;
  } else if (code == "D") {
    data = both;
  } else if (code == "dF") {
    data = depack_only;
  } else if (code == "P") {
    prg = both;
  } else if (code == "pF") {
    prg = depack_only;
  }
}

}  // namespace catalogue_detail

// One row in the family table's notation: caps as the four digits b0b1b2b3,
// per-mode support, claimed modes ("TT", "TF", "FT", "FF") and the modes
// with an optimal parser ("D" for data, "F" for none); the few versions that
// differ from the usual answers of the other operations say so in `extras`.
constexpr VersionRow version_row(std::string_view id, std::span<const std::string_view> aliases,
                                 std::string_view caps, ProvenanceClass provenance, std::span<const PackMode> modes,
                                 std::string_view support, std::string_view claimed, std::string_view optimal,
                                 VersionExtras extras = {}, std::uint64_t aux_value = 0) {
  VersionRow r;
  r.id = id;
  r.aliases = aliases;
  r.caps = {catalogue_detail::flag(caps[0]), catalogue_detail::flag(caps[1]), catalogue_detail::flag(caps[2]),
            catalogue_detail::flag(caps[3])};
  r.provenance = provenance;
  r.modes = modes;
  catalogue_detail::mode_support_code(support, r.data_support, r.prg_support);
  r.claimed = {catalogue_detail::flag(claimed[0]), catalogue_detail::flag(claimed[1])};
  r.optimal = {optimal == "D", false};
  r.extras = extras;
  r.aux_value = aux_value;
  return r;
}

class CatalogueVersion : public PackerVersion {
 public:
  constexpr CatalogueVersion(std::string_view family_id, const VersionRow& row) : family_(family_id), row_(row) {}

  std::string_view family_id() const { return family_; }
  const VersionRow& row() const { return row_; }

  std::string_view version_id() const override { return row_.id; }
  std::span<const std::string_view> aliases() const override { return row_.aliases; }
  VersionCapabilities capabilities() const override { return row_.caps; }
  ProvenanceClass provenance() const override { return row_.provenance; }
  std::span<const OptionSpec> option_specs() const override { return row_.specs; }
  std::span<const PackMode> supported_modes() const override { return row_.modes; }
  ModeSupport mode_support(PackMode mode) const override {
    return mode == PackMode::prg ? row_.prg_support : row_.data_support;
  }
  ClaimedModes claimed_modes() const override { return row_.claimed; }
  std::vector<PostDepackNote> post_depack_notes(ByteSpan input, ByteSpan output) const override;
  std::span<const std::string_view> mode_labels(PackMode mode) const override;
  bool has_artifact() const override { return row_.extras.has_artifact; }
  std::span<const std::string_view> mode_remarks(PackMode) const override { return {}; }
  bool optimal_in_mode(PackMode mode) const override {
    return mode == PackMode::prg ? row_.optimal.prg : row_.optimal.data;
  }
  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  bool aux_flag() const override { return row_.extras.aux_flag; }
  std::uint64_t aux_value() const override { return row_.aux_value; }
  bool shape_match_only() const override { return row_.extras.shape_match_only; }
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;

 private:
  // The answer of a data operation whose codec is not built yet, or of a
  // version that supports no operation at all.
  PackError unavailable(std::string_view operation) const;

  std::string_view family_;
  VersionRow row_;
};

using DetectFn = std::vector<DetectHit> (*)(ByteSpan input);

class CatalogueFamily : public PackerFamily {
 public:
  constexpr CatalogueFamily(std::string_view id, std::string_view name, std::string_view default_version,
                            std::span<const PackerVersion* const> versions,
                            std::span<const std::string_view> artifact_ids, DetectFn detect_rules = nullptr)
      : id_(id), name_(name), default_(default_version), versions_(versions), artifacts_(artifact_ids), detect_(detect_rules) {}

  std::string_view family_id() const override { return id_; }
  std::string_view display_name() const override { return name_; }
  std::span<const PackerVersion* const> versions() const override { return versions_; }
  std::string_view default_version() const override { return default_; }
  std::span<const std::string_view> artifact_version_ids() const override { return artifacts_; }
  std::vector<DetectHit> detect(ByteSpan input) const override;
  // False while the family's detect rules are not built: detection then
  // cannot tell whether this family wrote the input.
  bool detect_available() const { return detect_ != nullptr; }

 private:
  std::string_view id_;
  std::string_view name_;
  std::string_view default_;
  std::span<const PackerVersion* const> versions_;
  std::span<const std::string_view> artifacts_;
  DetectFn detect_;
};

// How many registry families cannot detect yet.
std::size_t families_without_detect();

}  // namespace vq::pack
