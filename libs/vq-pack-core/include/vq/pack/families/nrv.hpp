// NRV (Not Really Vanished) ("nrv"): its options record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_NRV_HPP
#define VQ_PACK_FAMILIES_NRV_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(NrvOptions, 5, 66);

PackResult<NrvOptions> parse_nrv_options(OptionEntries entries);

namespace families {
struct nrv {
  using options = record_slots<NrvOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_nrv_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(nrv)
#endif
