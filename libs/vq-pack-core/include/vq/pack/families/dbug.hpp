// D-Bug Cruncher (DC2) ("dbug"): its options record and its option parser;
// its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_DBUG_HPP
#define VQ_PACK_FAMILIES_DBUG_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(DbugOptions, 6);

PackResult<DbugOptions> parse_dbug_options(OptionEntries entries);

namespace families {
struct dbug {
  using options = record_slots<DbugOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_dbug_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(dbug)
#endif
