// Gollum Packer ("gollum"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_GOLLUM_HPP
#define VQ_PACK_FAMILIES_GOLLUM_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(GollumOptions, 18);

// The container's fourth longword, as identify finds it (the packer writes
// 0; decoding ignores it).
struct GollumMetadata {
  static constexpr std::size_t alternative = 47;
  std::uint32_t extra = 0;
  friend bool operator==(const GollumMetadata&, const GollumMetadata&) = default;
};

PackResult<GollumOptions> parse_gollum_options(OptionEntries entries);

namespace families {
struct gollum {
  using options = record_slots<GollumOptions>;
  using metadata = record_slots<GollumMetadata>;
  static constexpr auto parse = &parse_gollum_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(gollum)
#endif
