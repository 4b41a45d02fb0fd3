// Toxic Packer ("toxic"): its options record; its entry in the family list
// ends the file.
#ifndef VQ_PACK_FAMILIES_TOXIC_HPP
#define VQ_PACK_FAMILIES_TOXIC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(ToxicOptions, 76);

namespace families {
struct toxic {
  using options = record_slots<ToxicOptions>;
  using metadata = record_slots<>;
  using fieldless_record = ToxicOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(toxic)
#endif
