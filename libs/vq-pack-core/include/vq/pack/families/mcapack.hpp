// MCA Packer ("mcapack"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_MCAPACK_HPP
#define VQ_PACK_FAMILIES_MCAPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(McapackOptions, 29);

// The unpacked length of a "Cru_" container.
struct McapackMetadata {
  static constexpr std::size_t alternative = 31;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const McapackMetadata&, const McapackMetadata&) = default;
};

PackResult<McapackOptions> parse_mcapack_options(OptionEntries entries);

namespace families {
struct mcapack {
  using options = record_slots<McapackOptions>;
  using metadata = record_slots<McapackMetadata>;
  static constexpr auto parse = &parse_mcapack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(mcapack)
#endif
