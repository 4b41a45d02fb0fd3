// ST1 Streaming LZ Compressor ("st1"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ST1_HPP
#define VQ_PACK_FAMILIES_ST1_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct St1Options {
  static constexpr std::size_t alternative = 63;
  std::uint8_t level = 9;  // data only: no mode field
  friend bool operator==(const St1Options&, const St1Options&) = default;
};

struct St1Metadata {
  static constexpr std::size_t alternative = 27;
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  friend bool operator==(const St1Metadata&, const St1Metadata&) = default;
};

PackResult<St1Options> parse_st1_options(OptionEntries entries);

namespace families {
struct st1 {
  using options = record_slots<St1Options>;
  using metadata = record_slots<St1Metadata>;
  static constexpr auto parse = &parse_st1_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(st1)
#endif
