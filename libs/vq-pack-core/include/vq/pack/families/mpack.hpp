// MegaPacker ("mpack"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_MPACK_HPP
#define VQ_PACK_FAMILIES_MPACK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(MpackOptions, 30);

// The two lengths of a bare container's header.
struct MpackMetadata {
  static constexpr std::size_t alternative = 42;
  std::uint32_t unpacked_len = 0;
  std::uint32_t total_len = 0;  // the container's, header included
  friend bool operator==(const MpackMetadata&, const MpackMetadata&) = default;
};

PackResult<MpackOptions> parse_mpack_options(OptionEntries entries);

namespace families {
struct mpack {
  using options = record_slots<MpackOptions>;
  using metadata = record_slots<MpackMetadata>;
  static constexpr auto parse = &parse_mpack_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(mpack)
#endif
