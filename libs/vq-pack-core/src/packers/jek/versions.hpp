// The six JEK Packer versions share every operation; 2.2 packs programs
// behind the loader of 2.1.
#pragma once

#include "../entry_version.hpp"

namespace vq::pack {

class JekVersion : public EntryVersion {
 public:
  using EntryVersion::EntryVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
};

}  // namespace vq::pack
