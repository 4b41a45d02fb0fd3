// DEK Packer ("dek"): its options record and its option parser; its entry in
// the family list ends the file.
#ifndef VQ_PACK_FAMILIES_DEK_HPP
#define VQ_PACK_FAMILIES_DEK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(DekOptions, 49);

PackResult<DekOptions> parse_dek_options(OptionEntries entries);

namespace families {
struct dek {
  using options = record_slots<DekOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_dek_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(dek)
#endif
