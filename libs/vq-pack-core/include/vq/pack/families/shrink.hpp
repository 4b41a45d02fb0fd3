// Shrink ("shrink"): its options record; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_SHRINK_HPP
#define VQ_PACK_FAMILIES_SHRINK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(ShrinkOptions, 80);

namespace families {
struct shrink {
  using options = record_slots<ShrinkOptions>;
  using metadata = record_slots<>;
  using fieldless_record = ShrinkOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(shrink)
#endif
