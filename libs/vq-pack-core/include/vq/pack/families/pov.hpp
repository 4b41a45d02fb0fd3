// POV Packer ("pov"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_POV_HPP
#define VQ_PACK_FAMILIES_POV_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DEPTH_RECORD(PovOptions, 77);

struct PovMetadata {
  static constexpr std::size_t alternative = 34;
  std::uint32_t unpacked_len = 0;
  std::uint64_t input_len = 0;
  friend bool operator==(const PovMetadata&, const PovMetadata&) = default;
};

PackResult<PovOptions> parse_pov_options(OptionEntries entries);

namespace families {
struct pov {
  using options = record_slots<PovOptions>;
  using metadata = record_slots<PovMetadata>;
  static constexpr auto parse = &parse_pov_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pov)
#endif
