// The Sentry versions: every one reads and writes the data form; 2.05 to
// 2.30 also read their release's packed program. 2.30 writes "Snt3" and
// reads either magic.
#pragma once

#include "catalogue.hpp"

namespace vq::pack {

class SentryVersion : public CatalogueVersion {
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
  bool has_program() const { return version_id() != "2.02"; }
  bool is_v230() const { return version_id() == "2.30"; }
  bool is_program(ByteSpan input) const;
};

}  // namespace vq::pack
