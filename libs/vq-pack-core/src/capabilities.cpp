#include "vq/pack/capabilities.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

namespace {

// These two strings are also the keys that add_to_summary and describe_version compare with, so a
// changed spelling has to change there too.
std::string_view capability_mode_name(PackMode mode) { return mode == PackMode::data ? "data" : "prg"; }

// Lower is better: 0 for strong evidence, 1 for weaker, 2 for none. Strong wins when both flags
// are set.
std::uint8_t capability_level(bool strong, bool weaker) { return strong ? 0 : weaker ? 1 : 2; }

// A version counts as offered when it has an entry for the mode, whatever the probe found. It
// counts as claimed on the claim flag alone, so artifacts and notes play no part here, unlike in
// data_claimed and all_modes_claimed.
void add_to_summary(ModeSummary& summary, const VersionCapability& v, std::string_view mode) {
  if (!v.found) return;
  const bool offers = std::ranges::any_of(v.modes, [&](const ModeCapability& m) { return m.mode == mode; });
  if (!offers) return;
  ++summary.offered;
  const bool claimed = mode == "data" ? v.data_claim : v.prg_claim;
  if (claimed) {
    ++summary.claimed;
  } else {
    summary.unclaimed.push_back(fmt::format("{}@{}", v.family_id, v.version_id));
  }
}

// The policy behind list_packer_capabilities(): with no flag set, each version found gets evidence
// level 2.
EvidenceFlags no_evidence(std::string_view, std::string_view) { return {}; }

// A stand-in answers that it is not available yet, whatever it is given.
bool stand_in_answer(const PackError& error) {
  return error.is<pack_errors::NotAvailableYet>() || error.message().find("is not available yet") != std::string::npos;
}

// A small input of each mode: a text, or a GEMDOS program of two RTS words
// and an empty relocation table.
ByteVec probe_input(PackMode mode) {
  if (mode == PackMode::data) {
    constexpr std::string_view kText = "a probe of the packer, a probe of the depacker; a probe of both. ";
    return ByteVec(kText.begin(), kText.end());
  }
  // The 28-byte program header comes first. Its TEXT length is a big-endian longword at offset 2,
  // so index 5 is the low byte. With 4 bytes of code and 4 zero bytes for the relocation table the
  // probe is 36 bytes long.
  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  prg[5] = 4;  // TEXT length
  prg.insert(prg.end(), {0x4E, 0x75, 0x4E, 0x75, 0, 0, 0, 0});
  return prg;
}

// Asks the version's own operations whether they are stand-ins: a pack of
// the mode's probe, then a depack of what it wrote (of the probe itself
// when nothing was written). A mode the version's options cannot select is
// packed in by no request: the version's answer without options tells a
// stand-in, and whatever else it packs is not this mode.
void probe_stand_ins(const PackerFamily& family, const PackerVersion& version, PackMode mode, ModeCapability& out) {
  // Default settings serve for data mode; only prg has to be asked for through an option.
  PackSettings settings;
  bool selectable = true;
  if (mode == PackMode::prg) {
    const std::string_view texts[] = {"mode=prg"};
    auto parsed = parse_packer_options(family, version, texts);
    selectable = parsed.has_value();
    if (parsed) settings = std::move(*parsed);
  }
  const ByteVec input = probe_input(mode);
  std::optional<ByteVec> packed;
  // On entry claim_first and claim_second hold the declared pack and depack support, so an
  // operation the version does not declare is never called.
  if (out.claim_first) {
    auto r = version.pack(input, settings);
    if (!r) {
      out.pack_stand_in = stand_in_answer(r.error());
    } else if (selectable) {
      packed = std::move(*r);
    } else {
      out.claim_first = false;
    }
  }
  if (out.claim_second) {
    auto back = version.depack_explicit(packed ? ByteSpan(*packed) : ByteSpan(input), UnpackSettings{});
    out.depack_stand_in = !back && stand_in_answer(back.error());
  }
  out.claim_first = out.claim_first && !out.pack_stand_in;
  out.claim_second = out.claim_second && !out.depack_stand_in;
}

}  // namespace

namespace detail {

// An unknown family or version is not an error: the record comes back with just the two ids filled
// in, and add_to_summary passes over it because found is not set.
VersionCapability describe_version(std::span<const PackerFamily* const> families, std::string_view family_id,
                                   std::string_view version_id, const EvidencePolicy& policy) {
  VersionCapability out;
  out.version_id = std::string(version_id);
  out.family_id = std::string(family_id);
  const auto family =
      std::ranges::find_if(families, [&](const PackerFamily* f) { return f->family_id() == family_id; });
  if (family == families.end()) return out;
  const PackerVersion* version = find_version(**family, version_id);
  if (version == nullptr) return out;

  for (const PackMode mode : version->supported_modes()) {
    const ModeSupport flags = version->mode_support(mode);
    const auto notes = version->mode_labels(mode);
    const auto extra = version->mode_remarks(mode);
    // The values are given by position, so this line depends on the order in which ModeCapability
    // declares its fields.
    out.modes.push_back(ModeCapability{{extra.begin(), extra.end()}, {notes.begin(), notes.end()},
                                       capability_mode_name(mode), flags.pack, flags.depack});
    probe_stand_ins(**family, *version, mode, out.modes.back());
  }
  const ClaimedModes claims = version->claimed_modes();
  // A mode whose pack or depack is a stand-in is not claimed.
  const auto stand_in = [&](std::string_view mode) {
    return std::ranges::any_of(out.modes, [&](const ModeCapability& m) {
      return m.mode == mode && (m.pack_stand_in || m.depack_stand_in);
    });
  };
  out.data_claim = claims.data && !stand_in("data");
  out.prg_claim = claims.prg && !stand_in("prg");
  out.has_artifact = version->has_artifact();
  // An empty policy is allowed and counts as no evidence.
  const EvidenceFlags evidence = policy ? policy(family_id, version_id) : EvidenceFlags{};
  const VersionCapabilities can = version->capabilities();
  const bool can_depack = can.b0;
  const bool can_pack = can.b1;
  // The level is that of the worst-proven operation: strong pack (0) with weaker depack (1) gives
  // 1. A version that can do neither gets 2, since the starting 0 would otherwise read as full
  // evidence.
  std::uint8_t level = 0;
  if (can_pack) level = std::max(level, capability_level(evidence.strong_pack, evidence.weaker_pack));
  if (can_depack) level = std::max(level, capability_level(evidence.strong_depack, evidence.weaker_depack));
  out.evidence_level = can_pack || can_depack ? level : 2;

  const auto data_mode = std::ranges::find_if(out.modes, [](const ModeCapability& m) { return m.mode == "data"; });
  out.data_claimed = out.has_artifact && data_mode != out.modes.end() && data_mode->claim_first &&
                     data_mode->claim_second && out.data_claim;
  // all_of is true for an empty list, hence the separate test for modes. A single note on any mode
  // is enough to keep the version out of this count.
  out.all_modes_claimed = out.has_artifact && !out.modes.empty() &&
                          std::ranges::all_of(out.modes, [&](const ModeCapability& m) {
                            const bool claim = m.mode == "data" ? out.data_claim : out.prg_claim;
                            return m.claim_first && m.claim_second && m.notes.empty() && m.extra_notes.empty() &&
                                   claim;
                          });
  out.found = true;
  return out;
}

PackerCapabilities list_packer_capabilities_with(std::span<const PackerFamily* const> families,
                                                 const EvidencePolicy& policy) {
  PackerCapabilities out;
  for (const PackerFamily* family : families) {
    FamilyCapabilities record;
    record.family_id = family->family_id();
    const std::span<const std::string_view> listed_ids = family->artifact_version_ids();
    std::vector<std::string_view> ids(listed_ids.begin(), listed_ids.end());
    // A family without an artifact list is described by its registered versions instead. A listed
    // id with no registered version still gets a record and still counts in listed.
    if (ids.empty()) {
      for (const PackerVersion* v : family->versions()) ids.push_back(v->version_id());
    }
    for (const std::string_view id : ids) {
      record.versions.push_back(describe_version(families, family->family_id(), id, policy));
    }
    for (const VersionCapability& v : record.versions) {
      record.data_claimed += v.data_claimed ? 1 : 0;
      record.all_modes_claimed += v.all_modes_claimed ? 1 : 0;
      record.evidence_complete += v.evidence_level == 0 ? 1 : 0;
    }
    record.listed = ids.size();
    record.registered = family->versions().size();
    // The summaries and totals read the record, so they have to come before it is moved into
    // out.families.
    for (const VersionCapability& v : record.versions) add_to_summary(out.data, v, "data");
    for (const VersionCapability& v : record.versions) add_to_summary(out.prg, v, "prg");
    // Without an artifact list the ids came from the registered versions themselves, so none of
    // them can be unlisted.
    if (!listed_ids.empty()) {
      for (UnlistedVersionRecord& u : unlisted_versions(*family, listed_ids)) {
        out.unlisted.push_back(UnlistedVersion{std::move(u.version), u.family, u.provenance, u.has_artifact});
      }
    }
    out.total_listed += record.listed;
    out.total_evidence_complete += record.evidence_complete;
    out.total_all_modes_claimed += record.all_modes_claimed;
    out.total_data_claimed += record.data_claimed;
    out.total_registered += record.registered;
    out.families.push_back(std::move(record));
  }
  return out;
}

}  // namespace detail

PackerCapabilities list_packer_capabilities() { return list_packer_capabilities_with(&no_evidence); }

PackerCapabilities list_packer_capabilities_with(const EvidencePolicy& policy) {
  return detail::list_packer_capabilities_with(packer_registry(), policy);
}

VersionCapability describe_version(std::string_view family_id, std::string_view version_id,
                                   const EvidencePolicy& policy) {
  return detail::describe_version(packer_registry(), family_id, version_id, policy);
}

}  // namespace vq::pack
