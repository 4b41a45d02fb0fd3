// The Turbo versions: 1.0 and 2.0 share every operation but the version
// text that identify reports; detect proposes 1.0 alone.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class TurboVersion : public CatalogueVersion {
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

}  // namespace vq::pack
