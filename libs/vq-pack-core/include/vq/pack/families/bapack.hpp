// Branch Always Packer ("bapack"): its options record, its metadata record
// and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_BAPACK_HPP
#define VQ_PACK_FAMILIES_BAPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(BapackOptions, 12);

// A "BRAS" header: the unpacked and container lengths, the two table word
// counts and the two code-width words at 12 and 14.
struct BapackMetadata {
  static constexpr std::size_t alternative = 24;
  std::uint32_t unpacked_len = 0;
  std::uint32_t container_len = 0;
  std::uint16_t literal_words = 0;     // t1, at 16
  std::uint16_t dictionary_words = 0;  // t2, at 18
  std::uint16_t word_at_12 = 0;
  std::uint16_t word_at_14 = 0;
  friend bool operator==(const BapackMetadata&, const BapackMetadata&) = default;
};

PackResult<BapackOptions> parse_bapack_options(OptionEntries entries);

namespace families {
struct bapack {
  using options = record_slots<BapackOptions>;
  using metadata = record_slots<BapackMetadata>;
  static constexpr auto parse = &parse_bapack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(bapack)
#endif
