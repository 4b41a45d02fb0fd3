// Quartet Sample Packer ("quartet"): its options record; its entry in the
// family list ends the file.
#ifndef VQ_PACK_FAMILIES_QUARTET_HPP
#define VQ_PACK_FAMILIES_QUARTET_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(QuartetOptions, 50);

namespace families {
struct quartet {
  using options = record_slots<QuartetOptions>;
  using metadata = record_slots<>;
  using fieldless_record = QuartetOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(quartet)
#endif
