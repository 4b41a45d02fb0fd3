// Tessalvorn Native Packer ("vq"): its options record and its option parser;
// its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_VQ_HPP
#define VQ_PACK_FAMILIES_VQ_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct VqOptions {
  static constexpr std::size_t alternative = 38;
  std::uint64_t picture_offset = 0;
  std::uint8_t level = 9;
  PackMode mode = PackMode::data;
  bool picture = false;
  friend bool operator==(const VqOptions&, const VqOptions&) = default;
};

// The tool family's own packers (versions speed and size).
PackResult<VqOptions> parse_vq_options(OptionEntries entries);

namespace families {
struct vq {
  using options = record_slots<VqOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_vq_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(vq)
#endif
