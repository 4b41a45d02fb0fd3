// Propack Compression (RNC) ("rnc"): its options record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_RNC_HPP
#define VQ_PACK_FAMILIES_RNC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(RncOptions, 39);

PackResult<RncOptions> parse_rnc_options(OptionEntries entries);

namespace families {
struct rnc {
  using options = record_slots<RncOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_rnc_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(rnc)
#endif
