// MarlPack ("godpack"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_GODPACK_HPP
#define VQ_PACK_FAMILIES_GODPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(GodpackOptions, 17);

// A "VIRU" header's unpacked length and the length its first stage decodes to.
struct GodpackMetadata {
  static constexpr std::size_t alternative = 25;
  std::uint32_t unpacked_len = 0;
  std::uint32_t word_at_16 = 0;
  friend bool operator==(const GodpackMetadata&, const GodpackMetadata&) = default;
};

PackResult<GodpackOptions> parse_godpack_options(OptionEntries entries);

namespace families {
struct godpack {
  using options = record_slots<GodpackOptions>;
  using metadata = record_slots<GodpackMetadata>;
  static constexpr auto parse = &parse_godpack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(godpack)
#endif
