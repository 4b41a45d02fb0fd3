// Delta Force Packer ("delta"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_DELTA_HPP
#define VQ_PACK_FAMILIES_DELTA_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(DeltaOptions, 9, 72);

VQ_PACK_LENGTHS_METADATA(DeltaMetadata, 22);

PackResult<DeltaOptions> parse_delta_options(OptionEntries entries);

namespace families {
struct delta {
  using options = record_slots<DeltaOptions>;
  using metadata = record_slots<DeltaMetadata>;
  static constexpr auto parse = &parse_delta_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(delta)
#endif
