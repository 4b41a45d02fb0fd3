#include "vq/pack/registry.hpp"

#include <fmt/format.h>

#include "catalogue.hpp"

namespace vq::pack {

FamilySet::FamilySet(std::span<const PackerFamily* const> families, std::size_t not_available)
    : families_(families), not_available_(not_available) {
  by_id_.reserve(families.size());
  // Family ids are unique; should two collide, the earlier one keeps the id,
  // as a search in registry order would find it.
  for (const PackerFamily* f : families) by_id_.emplace(f->family_id(), f);
}

const PackerFamily* FamilySet::find(std::string_view family_id) const {
  auto it = by_id_.find(family_id);
  return it == by_id_.end() ? nullptr : it->second;
}

const FamilySet& family_index() {
  // A function-local static: concurrent first lookups wait for the one
  // construction and then share the map.
  static const FamilySet index(packer_registry(), families_without_detect());
  return index;
}

const PackerFamily* find_packer_family(std::string_view family_id) { return family_index().find(family_id); }

const PackerVersion* find_version(const PackerFamily& family, std::string_view version_text) {
  for (const PackerVersion* v : family.versions()) {
    if (v->version_id() == version_text) return v;
    for (std::string_view alias : v->aliases()) {
      if (alias == version_text) return v;
    }
  }
  return nullptr;
}

namespace detail {

PackResult<ResolvedVersion> lookup_packer_version(const FamilySet& families, std::string_view format) {
  const auto at = format.find('@');
  const std::string_view family_part = format.substr(0, at);
  const PackerFamily* family = families.find(family_part);
  if (family == nullptr) return std::unexpected(pack_errors::UnknownPackerId{std::string(family_part)});
  const std::string_view wanted = at == std::string_view::npos ? family->default_version() : format.substr(at + 1);
  if (const PackerVersion* v = find_version(*family, wanted)) return ResolvedVersion{family, v};
  std::string supported;
  for (const PackerVersion* v : family->versions()) {
    if (!supported.empty()) supported += ", ";
    supported += v->version_id();
    for (std::string_view alias : v->aliases()) {
      supported += ", ";
      supported += alias;
    }
  }
  return std::unexpected(
      pack_errors::UnknownCodecVersion{std::string(family->family_id()), std::string(wanted), std::move(supported)});
}

PackResult<ByteVec> pack_with_format(const FamilySet& families, std::string_view format, ByteSpan input,
                                     const PackSettings& settings) {
  auto resolved = lookup_packer_version(families, format);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return pack_with_version(*resolved->version, input, settings);
}

PackResult<PackMetadata> identify_with_format(const FamilySet& families, std::string_view format, ByteSpan input) {
  auto resolved = lookup_packer_version(families, format);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return resolved->version->identify(input);
}

}  // namespace detail

PackResult<ResolvedVersion> lookup_packer_version(std::string_view format) {
  return detail::lookup_packer_version(family_index(), format);
}

PackResult<ByteVec> pack_with_format(std::string_view format, ByteSpan input, const PackSettings& settings) {
  return detail::pack_with_format(family_index(), format, input, settings);
}

PackResult<ByteVec> pack_with_version(const PackerVersion& version, ByteSpan input, const PackSettings& settings) {
  // Versions that cannot pack are refused before any of their operations runs.
  if (!version.capabilities().b1) return std::unexpected(pack_errors::PackNotSupported{std::string(version.version_id())});
  return version.pack_with_settings(input, settings);
}

PackResult<PackMetadata> identify_with_format(std::string_view format, ByteSpan input) {
  return detail::identify_with_format(family_index(), format, input);
}

std::vector<UnlistedVersionRecord> unlisted_versions(const PackerFamily& family,
                                                     std::span<const std::string_view> texts) {
  std::vector<UnlistedVersionRecord> out;
  for (const PackerVersion* v : family.versions()) {
    bool named = false;
    for (std::string_view t : texts) {
      if (t == v->version_id()) named = true;
      for (std::string_view alias : v->aliases()) named = named || t == alias;
      if (named) break;
    }
    if (named) continue;
    out.push_back(UnlistedVersionRecord{std::string(v->version_id()), family.family_id(),
                                        provenance_text(v->provenance()), v->has_artifact()});
  }
  return out;
}

}  // namespace vq::pack
