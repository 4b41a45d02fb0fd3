// The two RNC versions. Both read either method: a data stream decodes by
// the method its header names, whichever version was chosen; only a packed
// program is held to the version's own method. Packing writes the
// version's method.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class RncVersion final : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  // Without a limit of the caller's, the default one, on both forms.
  PackResult<ByteVec> depack(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;

 private:
  bool method1() const { return version_id() == "1_0"; }
};

}  // namespace vq::pack
