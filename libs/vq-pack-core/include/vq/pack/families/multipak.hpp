// Multi-Pak ("multipak"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_MULTIPAK_HPP
#define VQ_PACK_FAMILIES_MULTIPAK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(MultipakOptions, 31);

// A Multi-Pak header's unpacked length and the flag byte at 4.
struct MultipakMetadata {
  static constexpr std::size_t alternative = 32;
  std::uint32_t unpacked_len = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const MultipakMetadata&, const MultipakMetadata&) = default;
};

PackResult<MultipakOptions> parse_multipak_options(OptionEntries entries);

namespace families {
struct multipak {
  using options = record_slots<MultipakOptions>;
  using metadata = record_slots<MultipakMetadata>;
  static constexpr auto parse = &parse_multipak_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(multipak)
#endif
