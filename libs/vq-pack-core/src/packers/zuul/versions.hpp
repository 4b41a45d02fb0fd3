// Zuul Packer 1.0: an LSD stream with a zero magic, packed with a 256-byte window.
#pragma once

#include "../entry_version.hpp"

namespace vq::pack {

class ZuulVersion : public EntryVersion {
 public:
  using EntryVersion::EntryVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
};

}  // namespace vq::pack
