#include "catalogue.hpp"

#include <fmt/format.h>

#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

PackError CatalogueVersion::unavailable(std::string_view /*operation*/) const {
  if (row_.extras.supports_nothing) return pack_errors::UnvendoredVersion{fmt::format("{}@{}", family_, row_.id)};
  return version_not_available_yet(family_, row_.id);
}

// Only DC-Squish has notes, and its version is not a table row.
std::vector<PostDepackNote> CatalogueVersion::post_depack_notes(ByteSpan, ByteSpan) const { return {}; }

std::span<const std::string_view> CatalogueVersion::mode_labels(PackMode mode) const {
  static constexpr std::string_view kPrgDepack[] = {"prgdepak"};
  if (row_.extras.prg_depack_label && mode == PackMode::prg) return kPrgDepack;
  return {};
}

// PENDING: each version's identify, depack and pack operations replace
// these bodies as the family's codecs are built; until then each says that
// it is not available yet.
PackResult<PackMetadata> CatalogueVersion::identify(ByteSpan) const { return std::unexpected(unavailable("identify")); }
PackResult<ByteVec> CatalogueVersion::depack(ByteSpan) const { return std::unexpected(unavailable("depack")); }
PackResult<ByteVec> CatalogueVersion::depack_limited(ByteSpan, std::uint64_t) const {
  return std::unexpected(unavailable("depack"));
}
PackResult<ByteVec> CatalogueVersion::pack(ByteSpan, const PackSettings&) const {
  return std::unexpected(unavailable("pack"));
}
// Both depack operations are the depack entry over the version's own probe
// and decoder, so that a version keeps the limit gate whichever of them its
// family fills in; a version that supports nothing refuses before probing.
PackResult<ByteVec> CatalogueVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  if (row_.extras.supports_nothing) return std::unexpected(unavailable("depack"));
  return depack_entry(input, settings, *this);
}
PackResult<ByteVec> CatalogueVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  if (row_.extras.supports_nothing) return std::unexpected(unavailable("depack"));
  return depack_entry(input, settings, *this);
}
PackResult<ByteVec> CatalogueVersion::pack_with_settings(ByteSpan, const PackSettings&) const {
  return std::unexpected(unavailable("pack"));
}

std::vector<DetectHit> CatalogueFamily::detect(ByteSpan input) const {
  // PENDING: each family's detect rules replace this empty hit list; the
  // chain counts such families and says so instead of giving a verdict.
  if (detect_ == nullptr) return {};
  return detect_(input);
}

}  // namespace vq::pack
