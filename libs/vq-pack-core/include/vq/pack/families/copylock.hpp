// Copylock ST (COMPACT) ("copylock"): its options record; its entry in the
// family list ends the file.
#ifndef VQ_PACK_FAMILIES_COPYLOCK_HPP
#define VQ_PACK_FAMILIES_COPYLOCK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(CopylockOptions, 79);

namespace families {
struct copylock {
  using options = record_slots<CopylockOptions>;
  using metadata = record_slots<>;
  using fieldless_record = CopylockOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(copylock)
#endif
