// Superpacker 3.0: an LSD stream ending in "SP30" whose check word is a copy
// of its first longword.
#pragma once

#include "../entry_version.hpp"

namespace vq::pack {

class SuperpackerVersion : public EntryVersion {
 public:
  using EntryVersion::EntryVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
};

}  // namespace vq::pack
