// Pro-Pack (E.S.D.) ("propack_esd"): its options record; its entry in the
// family list ends the file.
#ifndef VQ_PACK_FAMILIES_PROPACK_ESD_HPP
#define VQ_PACK_FAMILIES_PROPACK_ESD_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(ProPackEsdOptions, 81);

namespace families {
struct propack_esd {
  using options = record_slots<ProPackEsdOptions>;
  using metadata = record_slots<>;
  using fieldless_record = ProPackEsdOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(propack_esd)
#endif
