// Thunder Packer ("thunder"): its options record and its option parser; its
// entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_THUNDER_HPP
#define VQ_PACK_FAMILIES_THUNDER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(ThunderOptions, 45);

PackResult<ThunderOptions> parse_thunder_options(OptionEntries entries);

namespace families {
struct thunder {
  using options = record_slots<ThunderOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_thunder_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(thunder)
#endif
