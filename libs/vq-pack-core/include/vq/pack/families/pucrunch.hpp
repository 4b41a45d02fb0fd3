// PUcrunch ("pucrunch"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_PUCRUNCH_HPP
#define VQ_PACK_FAMILIES_PUCRUNCH_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct PucrunchOptions {
  static constexpr std::size_t alternative = 67;
  PackMode mode = PackMode::data;
  std::uint8_t level = 5;
  bool rle = true;
  friend bool operator==(const PucrunchOptions&, const PucrunchOptions&) = default;
};

// A "PUC!" header's lengths and its flag byte at 12.
struct PucrunchMetadata {
  static constexpr std::size_t alternative = 29;
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const PucrunchMetadata&, const PucrunchMetadata&) = default;
};

PackResult<PucrunchOptions> parse_pucrunch_options(OptionEntries entries);

namespace families {
struct pucrunch {
  using options = record_slots<PucrunchOptions>;
  using metadata = record_slots<PucrunchMetadata>;
  static constexpr auto parse = &parse_pucrunch_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pucrunch)
#endif
