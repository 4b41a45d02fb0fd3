// Pampuk ("pampuk"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_PAMPUK_HPP
#define VQ_PACK_FAMILIES_PAMPUK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(PampukOptions, 9, 73);

struct PampukMetadata {
  static constexpr std::size_t alternative = 28;
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  friend bool operator==(const PampukMetadata&, const PampukMetadata&) = default;
};

PackResult<PampukOptions> parse_pampuk_options(OptionEntries entries);

namespace families {
struct pampuk {
  using options = record_slots<PampukOptions>;
  using metadata = record_slots<PampukMetadata>;
  static constexpr auto parse = &parse_pampuk_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pampuk)
#endif
