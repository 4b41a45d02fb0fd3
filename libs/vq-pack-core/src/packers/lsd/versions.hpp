// The LSD Packer versions: 1.2 reads "END!" streams and its packed programs,
// 1.5 "LSD!" streams alone. Also the trailer identify that the families of
// the backward LZ77 coder share.
#pragma once

#include "../entry_version.hpp"

namespace vq::pack {

// At least 16 bytes ending in `magic`: the stream before the trailer and the
// trailer's words, for the data forms of JEK, LSD, Superpacker and Zuul. The
// checksum is not verified here.
struct TrailerIdentity {
  PackMetadata metadata;
  std::uint32_t unpacked_len = 0;
  std::uint32_t check = 0;
  std::uint32_t seed = 0;
};
PackResult<TrailerIdentity> identify_by_trailer(ByteSpan input, std::uint32_t magic, std::string_view family,
                                                std::string_view version);

class LsdVersion : public EntryVersion {
 public:
  using EntryVersion::EntryVersion;

  PackResult<PackMetadata> identify(ByteSpan input) const override;
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override;
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override;

 private:
  bool reads_programs() const { return version_id() == "1_2"; }
  std::uint32_t magic() const;
};

}  // namespace vq::pack
