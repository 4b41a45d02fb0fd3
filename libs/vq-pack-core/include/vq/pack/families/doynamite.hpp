// Doynamite LZ77 Packer ("doynamite"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_DOYNAMITE_HPP
#define VQ_PACK_FAMILIES_DOYNAMITE_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(DoynamiteOptions, 9, 61);

// The two lengths of the container's header.
struct DoynamiteMetadata {
  static constexpr std::size_t alternative = 45;
  std::uint32_t unpacked_len = 0;
  std::uint32_t payload_len = 0;
  friend bool operator==(const DoynamiteMetadata&, const DoynamiteMetadata&) = default;
};

PackResult<DoynamiteOptions> parse_doynamite_options(OptionEntries entries);

namespace families {
struct doynamite {
  using options = record_slots<DoynamiteOptions>;
  using metadata = record_slots<DoynamiteMetadata>;
  static constexpr auto parse = &parse_doynamite_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(doynamite)
#endif
