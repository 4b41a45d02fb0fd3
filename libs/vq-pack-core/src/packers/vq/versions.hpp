// VQ-SIZE: its detection path runs the version's own depack entry.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class VqSizeVersion final : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
};

}  // namespace vq::pack
