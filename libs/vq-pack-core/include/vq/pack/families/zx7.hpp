// ZX7 Optimal LZ77 Packer ("zx7"): its options record and its option parser;
// its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ZX7_HPP
#define VQ_PACK_FAMILIES_ZX7_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(Zx7Options, 9, 62);

PackResult<Zx7Options> parse_zx7_options(OptionEntries entries);

namespace families {
struct zx7 {
  using options = record_slots<Zx7Options>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_zx7_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(zx7)
#endif
