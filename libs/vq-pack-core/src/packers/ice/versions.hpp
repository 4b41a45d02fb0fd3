// The Pack-Ice versions whose codecs are built: the family table points at
// these in place of plain table rows.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

// 2.40, 2.4 and 2.31: one container and one decoder; they differ only in
// the version text their identify reports.
class IceV240Version : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
};

// 2.20: the 2.40 container under either magic, bare or behind its loader;
// its depack entries are those of 2.40 over these operations.
class IceV220Version : public IceV240Version {
 public:
  using IceV240Version::IceV240Version;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
};

}  // namespace vq::pack
