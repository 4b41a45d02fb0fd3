// The D-Bug versions: both read either magic (the container's magic, not
// the version, picks the decoder) and either packed program; each packs
// with its own code.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class DbugVersion : public CatalogueVersion {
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
  bool is_v20() const { return version_id() == "2_0"; }
};

}  // namespace vq::pack
