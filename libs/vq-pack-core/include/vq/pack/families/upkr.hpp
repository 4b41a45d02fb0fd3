// UPKR Universal Arithmetic Packer ("upkr"): its options record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_UPKR_HPP
#define VQ_PACK_FAMILIES_UPKR_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(UpkrOptions, 0, 57);

PackResult<UpkrOptions> parse_upkr_options(OptionEntries entries);

namespace families {
struct upkr {
  using options = record_slots<UpkrOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_upkr_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(upkr)
#endif
