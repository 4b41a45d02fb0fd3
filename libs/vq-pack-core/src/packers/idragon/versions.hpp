// The Ivory Dragon versions: 1.0 reads the "ID1!" container, alone or as a
// program's data segment; 3.0 reads the "PAWN" file and its own packed
// programs.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class IdragonVersion : public CatalogueVersion {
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
  bool is_v30() const { return version_id() == "3_0"; }
};

}  // namespace vq::pack
