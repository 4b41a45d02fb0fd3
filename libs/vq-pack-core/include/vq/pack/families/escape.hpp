// Escape PACK/UNPACK ("escape"): its options record and its option parser;
// its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ESCAPE_HPP
#define VQ_PACK_FAMILIES_ESCAPE_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DEPTH_RECORD(EscapeOptions, 74);

PackResult<EscapeOptions> parse_escape_options(OptionEntries entries);

namespace families {
struct escape {
  using options = record_slots<EscapeOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_escape_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(escape)
#endif
