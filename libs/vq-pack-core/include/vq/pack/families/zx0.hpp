// ZX0 Optimal LZ77 Codec ("zx0"): its options record and its option parser;
// its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ZX0_HPP
#define VQ_PACK_FAMILIES_ZX0_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(Zx0Options, 9, 54);

PackResult<Zx0Options> parse_zx0_options(OptionEntries entries);

namespace families {
struct zx0 {
  using options = record_slots<Zx0Options>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_zx0_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(zx0)
#endif
