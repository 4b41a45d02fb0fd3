// Thunder Packer 1.0: its named-format path runs the plain depack entry,
// its detection path one that takes a data member only when it is the
// whole input.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class ThunderV10Version : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
};

}  // namespace vq::pack
