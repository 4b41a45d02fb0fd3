// The Pack-Fire versions: 1.01 reads its trailer form besides the "FIRE"
// container; 2.01 and 2.04 read the container and the packed program.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class FireVersion : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;

 private:
  bool reads_trailer() const { return version_id() == "1_01"; }
};

}  // namespace vq::pack
