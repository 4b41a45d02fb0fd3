// The Pompey versions: 1_5 reads and writes the 1.5 form, 1_9 and 1_9a the
// 1.9 form; each reads a blob alone or behind a packed program's loader.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class PompeyVersion : public CatalogueVersion {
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
  bool v19() const { return version_id() != "1_5"; }
};

}  // namespace vq::pack
