// The Carebears Squish ("sqsh"): its options record; its entry in the family
// list ends the file.
#ifndef VQ_PACK_FAMILIES_SQSH_HPP
#define VQ_PACK_FAMILIES_SQSH_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(SqshOptions, 44);

namespace families {
struct sqsh {
  using options = record_slots<SqshOptions>;
  using metadata = record_slots<>;
  using fieldless_record = SqshOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(sqsh)
#endif
