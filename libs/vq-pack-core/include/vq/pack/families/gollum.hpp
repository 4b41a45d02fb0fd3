// Gollum Packer ("gollum"): its options record and its option parser; its
// entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_GOLLUM_HPP
#define VQ_PACK_FAMILIES_GOLLUM_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(GollumOptions, 18);

PackResult<GollumOptions> parse_gollum_options(OptionEntries entries);

namespace families {
struct gollum {
  using options = record_slots<GollumOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_gollum_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(gollum)
#endif
