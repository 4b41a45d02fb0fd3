// Exomizer 3 Prefix-Coded LZ77 Cruncher ("exomizer"): its options record, its
// metadata record and its option parser; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_EXOMIZER_HPP
#define VQ_PACK_FAMILIES_EXOMIZER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(ExomizerOptions, 5, 58);

VQ_PACK_LENGTHS_METADATA(ExomizerMetadata, 46);

PackResult<ExomizerOptions> parse_exomizer_options(OptionEntries entries);

namespace families {
struct exomizer {
  using options = record_slots<ExomizerOptions>;
  using metadata = record_slots<ExomizerMetadata>;
  static constexpr auto parse = &parse_exomizer_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(exomizer)
#endif
