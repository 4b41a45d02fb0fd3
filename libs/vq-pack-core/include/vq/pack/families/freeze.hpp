// Freeze ST ("freeze"): its options record; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_FREEZE_HPP
#define VQ_PACK_FAMILIES_FREEZE_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(FreezeOptions, 16);

namespace families {
struct freeze {
  using options = record_slots<FreezeOptions>;
  using metadata = record_slots<>;
  using fieldless_record = FreezeOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(freeze)
#endif
