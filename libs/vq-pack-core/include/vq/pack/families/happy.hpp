// Happy Computer Packer ("happy"): its options record, its metadata record
// and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_HAPPY_HPP
#define VQ_PACK_FAMILIES_HAPPY_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(HappyOptions, 19);

// The two lengths of the container's header: the unpacked length and the
// total length, header included.
struct HappyMetadata {
  static constexpr std::size_t alternative = 52;
  std::uint32_t unpacked_len = 0;
  std::uint32_t total_len = 0;
  friend bool operator==(const HappyMetadata&, const HappyMetadata&) = default;
};

PackResult<HappyOptions> parse_happy_options(OptionEntries entries);

namespace families {
struct happy {
  using options = record_slots<HappyOptions>;
  using metadata = record_slots<HappyMetadata>;
  static constexpr auto parse = &parse_happy_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(happy)
#endif
