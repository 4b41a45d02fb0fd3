// LZSA Streaming Realtime Packer ("lzsa"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_LZSA_HPP
#define VQ_PACK_FAMILIES_LZSA_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(LzsaOptions, 9, 56);

// A bare container's header: the unpacked length and the block length.
struct LzsaMetadata {
  static constexpr std::size_t alternative = 44;
  std::uint32_t unpacked_len = 0;
  std::uint32_t block_len = 0;
  friend bool operator==(const LzsaMetadata&, const LzsaMetadata&) = default;
};

PackResult<LzsaOptions> parse_lzsa_options(OptionEntries entries);

namespace families {
struct lzsa {
  using options = record_slots<LzsaOptions>;
  using metadata = record_slots<LzsaMetadata>;
  static constexpr auto parse = &parse_lzsa_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(lzsa)
#endif
