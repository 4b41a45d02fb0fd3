// Speed-Packer ("speedpak"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_SPEEDPAK_HPP
#define VQ_PACK_FAMILIES_SPEEDPAK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(SpeedpakOptions, 43);

struct SpeedpakMetadata {
  static constexpr std::size_t alternative = 3;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const SpeedpakMetadata&, const SpeedpakMetadata&) = default;
};

PackResult<SpeedpakOptions> parse_speedpak_options(OptionEntries entries);

namespace families {
struct speedpak {
  using options = record_slots<SpeedpakOptions>;
  using metadata = record_slots<SpeedpakMetadata>;
  static constexpr auto parse = &parse_speedpak_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(speedpak)
#endif
