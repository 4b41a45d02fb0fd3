// MegaPacker ("mpack"): its options record and its option parser; its entry
// in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_MPACK_HPP
#define VQ_PACK_FAMILIES_MPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(MpackOptions, 30);

PackResult<MpackOptions> parse_mpack_options(OptionEntries entries);

namespace families {
struct mpack {
  using options = record_slots<MpackOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_mpack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(mpack)
#endif
