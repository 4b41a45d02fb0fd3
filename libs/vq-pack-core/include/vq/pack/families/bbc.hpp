// BBC Packer ("bbc"): its options record; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_BBC_HPP
#define VQ_PACK_FAMILIES_BBC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_EMPTY_RECORD(BbcOptions, 47);

namespace families {
struct bbc {
  using options = record_slots<BbcOptions>;
  using metadata = record_slots<>;
  using fieldless_record = BbcOptions;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(bbc)
#endif
