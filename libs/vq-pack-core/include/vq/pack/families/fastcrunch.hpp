// Fast Cruncher ("fastcrunch"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_FASTCRUNCH_HPP
#define VQ_PACK_FAMILIES_FASTCRUNCH_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DATA_MODE_RECORD(FastcrunchOptions, 13);

// A Fast Cruncher header's unpacked length and flags byte.
struct FastcrunchMetadata {
  static constexpr std::size_t alternative = 18;
  std::uint32_t unpacked_len = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const FastcrunchMetadata&, const FastcrunchMetadata&) = default;
};

PackResult<FastcrunchOptions> parse_fastcrunch_options(OptionEntries entries);

namespace families {
struct fastcrunch {
  using options = record_slots<FastcrunchOptions>;
  using metadata = record_slots<FastcrunchMetadata>;
  static constexpr auto parse = &parse_fastcrunch_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(fastcrunch)
#endif
