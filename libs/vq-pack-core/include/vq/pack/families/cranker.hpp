// Cranker High-Speed LZ77 Compressor ("cranker"): its options record, its
// metadata record and its option parser; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_CRANKER_HPP
#define VQ_PACK_FAMILIES_CRANKER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(CrankerOptions, 5, 59);

// The two lengths of the container's header.
struct CrankerMetadata {
  static constexpr std::size_t alternative = 48;
  std::uint32_t unpacked_len = 0;
  std::uint32_t stream_len = 0;
  friend bool operator==(const CrankerMetadata&, const CrankerMetadata&) = default;
};

PackResult<CrankerOptions> parse_cranker_options(OptionEntries entries);

namespace families {
struct cranker {
  using options = record_slots<CrankerOptions>;
  using metadata = record_slots<CrankerMetadata>;
  static constexpr auto parse = &parse_cranker_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(cranker)
#endif
