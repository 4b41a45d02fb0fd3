// The PFX versions: 1.1, 1.2, 1.6d and 1.8e read their packed programs (and
// a bare member), 2.1 the bare member alone.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class PfxVersion : public CatalogueVersion {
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
  bool is_data_release() const { return version_id() == "2_1"; }
  // The historical loader length of the release's programs.
  std::uint64_t loader_len() const;
  std::optional<std::uint64_t> find_program(ByteSpan input) const;
  // Packed length, unpacked length and stream offset of either form.
  PackResult<PackMetadata> locate(ByteSpan input) const;
};

}  // namespace vq::pack
