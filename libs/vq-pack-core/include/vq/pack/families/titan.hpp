// Titan Packer ("titan"): its options record; its entry in the family list
// ends the file.
#ifndef VQ_PACK_FAMILIES_TITAN_HPP
#define VQ_PACK_FAMILIES_TITAN_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(TitanOptions, 46);

namespace families {
struct titan {
  using options = record_slots<TitanOptions>;
  using metadata = record_slots<>;
  using fieldless_record = TitanOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(titan)
#endif
