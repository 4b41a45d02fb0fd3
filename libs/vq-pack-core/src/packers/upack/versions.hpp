// LSD Re-Compacter 1.0: the "LSD1" container, bare or behind the UPACK loader.
#pragma once

#include "../entry_version.hpp"

namespace vq::pack {

class UpackVersion : public EntryVersion {
 public:
  using EntryVersion::EntryVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;
};

}  // namespace vq::pack
