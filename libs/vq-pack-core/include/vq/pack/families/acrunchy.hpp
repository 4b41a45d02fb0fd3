// ACRUNCHY ("acrunchy"): its options record and its option parser; its entry
// in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ACRUNCHY_HPP
#define VQ_PACK_FAMILIES_ACRUNCHY_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(AcrunchyOptions, 78);

PackResult<AcrunchyOptions> parse_acrunchy_options(OptionEntries entries);

namespace families {
struct acrunchy {
  using options = record_slots<AcrunchyOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_acrunchy_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(acrunchy)
#endif
