// Superpacker ("superpacker"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_SUPERPACKER_HPP
#define VQ_PACK_FAMILIES_SUPERPACKER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DATA_MODE_RECORD(SuperpackerOptions, 83);

// The unpacked length a 16-byte trailer or 12-byte header declares.
struct SuperpackerMetadata {
  static constexpr std::size_t alternative = 1;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const SuperpackerMetadata&, const SuperpackerMetadata&) = default;
};

PackResult<SuperpackerOptions> parse_superpacker_options(OptionEntries entries);

namespace families {
struct superpacker {
  using options = record_slots<SuperpackerOptions>;
  using metadata = record_slots<SuperpackerMetadata>;
  static constexpr auto parse = &parse_superpacker_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(superpacker)
#endif
