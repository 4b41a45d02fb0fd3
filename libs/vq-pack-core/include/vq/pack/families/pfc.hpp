// Program File Cruncher ("pfc"): its options record; its entry in the family
// list ends the file.
#ifndef VQ_PACK_FAMILIES_PFC_HPP
#define VQ_PACK_FAMILIES_PFC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(PfcOptions, 33);

namespace families {
struct pfc {
  using options = record_slots<PfcOptions>;
  using metadata = record_slots<>;
  using fieldless_record = PfcOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pfc)
#endif
