// ST Imploder ("imploder"): its options record and its option parser; its
// entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_IMPLODER_HPP
#define VQ_PACK_FAMILIES_IMPLODER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(ImploderOptions, 9);

PackResult<ImploderOptions> parse_imploder_options(OptionEntries entries);

namespace families {
struct imploder {
  using options = record_slots<ImploderOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_imploder_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(imploder)
#endif
