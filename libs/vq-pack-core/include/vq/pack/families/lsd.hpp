// LSD Packer ("lsd"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_LSD_HPP
#define VQ_PACK_FAMILIES_LSD_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(LsdOptions, 26);

struct LsdMetadata {
  static constexpr std::size_t alternative = 13;
  std::uint32_t unpacked_len = 0;
  std::uint32_t check = 0;
  std::uint32_t seed = 0;
  friend bool operator==(const LsdMetadata&, const LsdMetadata&) = default;
};

// The mode-only families: lsd, mpack, bapack and thunder take a program
// container; fastcrunch, abspack and dcsquish pack data alone.
PackResult<LsdOptions> parse_lsd_options(OptionEntries entries);

namespace families {
struct lsd {
  using options = record_slots<LsdOptions>;
  using metadata = record_slots<LsdMetadata>;
  static constexpr auto parse = &parse_lsd_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(lsd)
#endif
