// The Atomik versions: 3.1 and 3.3 read the "ATOM" container, 3.5 and 3.6
// the "ATM5" container.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

// Holds no fields of its own, and its overrides are const, so nothing from one call is kept here
// for the next. The inherited constructors hand the version's description straight to
// CatalogueVersion.
class AtomikV31Version : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  // The caller sets the bound here; depack has no such parameter, so whatever bound it applies is
  // picked in its body.
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
  // Has the same signature as depack_explicit but is a separate override, so the two can differ
  // without a change in the callers.
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;
};

// Derives from CatalogueVersion and not from the 3.1 class, although both read the same container:
// a change to a 3.1 override reaches 3.3 only where the two bodies share code.
class AtomikV33Version : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;
};

// 3.5 and 3.6: one container and one packer; they differ in the version
// text their identify reports.
class AtomikV35Version : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  // The class has no field to tell 3.5 from 3.6, so the version text has to come through the base
  // class that the inherited constructor fills.
  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;
  // The packer's match finder keeps 16-bit positions: it packs less than
  // 64 KiB, data or program.
  std::span<const std::string_view> mode_remarks(PackMode mode) const override;
};

}  // namespace vq::pack
