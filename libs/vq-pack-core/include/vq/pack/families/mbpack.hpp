// Medway Boys Packer ("mbpack"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_MBPACK_HPP
#define VQ_PACK_FAMILIES_MBPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(MbpackOptions, 28);

// An MBPack item or program: identify records nothing beyond its lengths.
struct MbpackMetadata {
  static constexpr std::size_t alternative = 49;
  friend bool operator==(const MbpackMetadata&, const MbpackMetadata&) = default;
};

PackResult<MbpackOptions> parse_mbpack_options(OptionEntries entries);

namespace families {
struct mbpack {
  using options = record_slots<MbpackOptions>;
  using metadata = record_slots<MbpackMetadata>;
  static constexpr auto parse = &parse_mbpack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(mbpack)
#endif
