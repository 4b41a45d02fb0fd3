// Absolute Packer ("abspack"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ABSPACK_HPP
#define VQ_PACK_FAMILIES_ABSPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DATA_MODE_RECORD(AbspackOptions, 1);

// The unpacked length of an "ABSP" container.
struct AbspackMetadata {
  static constexpr std::size_t alternative = 17;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const AbspackMetadata&, const AbspackMetadata&) = default;
};

PackResult<AbspackOptions> parse_abspack_options(OptionEntries entries);

namespace families {
struct abspack {
  using options = record_slots<AbspackOptions>;
  using metadata = record_slots<AbspackMetadata>;
  static constexpr auto parse = &parse_abspack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(abspack)
#endif
