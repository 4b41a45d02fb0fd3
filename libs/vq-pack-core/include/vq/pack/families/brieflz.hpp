// BriefLZ Fast LZ77 Packer ("brieflz"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_BRIEFLZ_HPP
#define VQ_PACK_FAMILIES_BRIEFLZ_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(BrieflzOptions, 9, 64);

VQ_PACK_LENGTHS_METADATA(BrieflzMetadata, 21);

PackResult<BrieflzOptions> parse_brieflz_options(OptionEntries entries);

namespace families {
struct brieflz {
  using options = record_slots<BrieflzOptions>;
  using metadata = record_slots<BrieflzMetadata>;
  static constexpr auto parse = &parse_brieflz_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(brieflz)
#endif
