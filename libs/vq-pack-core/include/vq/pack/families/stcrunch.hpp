// ST-Cruncher ("stcrunch"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_STCRUNCH_HPP
#define VQ_PACK_FAMILIES_STCRUNCH_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DEPTH_RECORD(StcrunchOptions, 75);

// The unpacked length of an "STCR" or "POV1" container and the input's length.
struct StcrunchMetadata {
  static constexpr std::size_t alternative = 33;
  std::uint32_t unpacked_len = 0;
  std::uint64_t input_len = 0;
  friend bool operator==(const StcrunchMetadata&, const StcrunchMetadata&) = default;
};

PackResult<StcrunchOptions> parse_stcrunch_options(OptionEntries entries);

namespace families {
struct stcrunch {
  using options = record_slots<StcrunchOptions>;
  using metadata = record_slots<StcrunchMetadata>;
  static constexpr auto parse = &parse_stcrunch_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(stcrunch)
#endif
