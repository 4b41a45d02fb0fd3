// LSD Re-Compacter ("upack"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_UPACK_HPP
#define VQ_PACK_FAMILIES_UPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(UpackOptions, 52);

// The unpacked length of an "LSD1" container.
struct UpackMetadata {
  static constexpr std::size_t alternative = 14;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const UpackMetadata&, const UpackMetadata&) = default;
};

PackResult<UpackOptions> parse_upack_options(OptionEntries entries);

namespace families {
struct upack {
  using options = record_slots<UpackOptions>;
  using metadata = record_slots<UpackMetadata>;
  static constexpr auto parse = &parse_upack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(upack)
#endif
