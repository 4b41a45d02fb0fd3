// DC-Squish ("dcsquish"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_DCSQUISH_HPP
#define VQ_PACK_FAMILIES_DCSQUISH_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DATA_MODE_RECORD(DcsquishOptions, 7);

// The DC-Squish trailer's words: the unpacked length and the two before it.
struct DcsquishMetadata {
  static constexpr std::size_t alternative = 4;
  std::uint32_t unpacked_len = 0;
  std::uint32_t word_at_minus_12 = 0;
  std::uint32_t word_at_minus_16 = 0;
  friend bool operator==(const DcsquishMetadata&, const DcsquishMetadata&) = default;
};

PackResult<DcsquishOptions> parse_dcsquish_options(OptionEntries entries);

namespace families {
struct dcsquish {
  using options = record_slots<DcsquishOptions>;
  using metadata = record_slots<DcsquishMetadata>;
  static constexpr auto parse = &parse_dcsquish_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(dcsquish)
#endif
