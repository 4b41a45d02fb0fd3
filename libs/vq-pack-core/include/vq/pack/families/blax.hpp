// Blax Packer ("blax"): its options record; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_BLAX_HPP
#define VQ_PACK_FAMILIES_BLAX_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(BlaxOptions, 48);

namespace families {
struct blax {
  using options = record_slots<BlaxOptions>;
  using metadata = record_slots<>;
  using fieldless_record = BlaxOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(blax)
#endif
