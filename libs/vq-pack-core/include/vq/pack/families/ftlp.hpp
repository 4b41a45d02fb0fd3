// F-Packer 2 ("ftlp"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_FTLP_HPP
#define VQ_PACK_FAMILIES_FTLP_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(FtlpOptions, 9, 71);

VQ_PACK_LENGTHS_METADATA(FtlpMetadata, 23);

PackResult<FtlpOptions> parse_ftlp_options(OptionEntries entries);

namespace families {
struct ftlp {
  using options = record_slots<FtlpOptions>;
  using metadata = record_slots<FtlpMetadata>;
  static constexpr auto parse = &parse_ftlp_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(ftlp)
#endif
