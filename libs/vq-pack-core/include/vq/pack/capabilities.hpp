// What the registry says it can do, version by version, for reports of
// coverage: the claims, modes and notes each version answers, with the
// evidence a caller holds for it. Reads only the descriptive operations of
// the families and versions; never touches packed data.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::pack {

class PackerFamily;

struct ModeCapability {
  std::vector<std::string_view> extra_notes;
  std::vector<std::string_view> notes;
  std::string_view mode;  // "data" or "prg"
  bool claim_first = false;   // packs in this mode
  bool claim_second = false;  // depacks in this mode
  // The version offers the operation, but what answers is a stand-in that
  // says "not available yet": neither is claimed then.
  bool pack_stand_in = false;
  bool depack_stand_in = false;
  friend bool operator==(const ModeCapability&, const ModeCapability&) = default;
};

struct VersionCapability {
  std::string version_id;  // as asked for: a listed id, perhaps an alias
  std::vector<ModeCapability> modes;
  std::string family_id;
  bool found = false;
  bool has_artifact = false;
  bool data_claim = false;
  bool prg_claim = false;
  bool data_claimed = false;
  bool all_modes_claimed = false;
  std::uint8_t evidence_level = 2;  // 0 complete, 1 weaker, 2 none
  friend bool operator==(const VersionCapability&, const VersionCapability&) = default;
};

struct FamilyCapabilities {
  std::vector<VersionCapability> versions;
  std::string_view family_id;
  std::uint64_t data_claimed = 0;
  std::uint64_t all_modes_claimed = 0;
  std::uint64_t evidence_complete = 0;
  std::uint64_t listed = 0;
  std::uint64_t registered = 0;
};

struct UnlistedVersion {
  std::string version_id;
  std::string_view family_id;
  std::string_view provenance;
  bool has_artifact = false;
};

struct ModeSummary {
  std::vector<std::string> unclaimed;  // "family@version"
  std::uint64_t offered = 0;
  std::uint64_t claimed = 0;
};

struct PackerCapabilities {
  std::vector<FamilyCapabilities> families;
  std::vector<UnlistedVersion> unlisted;
  ModeSummary data;
  ModeSummary prg;
  std::uint64_t total_listed = 0;
  std::uint64_t total_evidence_complete = 0;
  std::uint64_t total_all_modes_claimed = 0;
  std::uint64_t total_data_claimed = 0;
  std::uint64_t total_registered = 0;
};

// The evidence a caller holds for one version, in this order.
struct EvidenceFlags {
  bool strong_pack = false;
  bool weaker_pack = false;
  bool strong_depack = false;
  bool weaker_depack = false;
};

using EvidencePolicy = std::function<EvidenceFlags(std::string_view family_id, std::string_view version_id)>;

// The whole registry with no evidence: every level is 2.
PackerCapabilities list_packer_capabilities();
PackerCapabilities list_packer_capabilities_with(const EvidencePolicy& policy);
// One version of the registry, looked up by its id or an alias.
VersionCapability describe_version(std::string_view family_id, std::string_view version_id,
                                   const EvidencePolicy& policy);

// The same over a given list of families.
namespace detail {
PackerCapabilities list_packer_capabilities_with(std::span<const PackerFamily* const> families,
                                                 const EvidencePolicy& policy);
VersionCapability describe_version(std::span<const PackerFamily* const> families, std::string_view family_id,
                                   std::string_view version_id, const EvidencePolicy& policy);
}  // namespace detail

}  // namespace vq::pack
