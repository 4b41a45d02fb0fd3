// Turbo Packer ("turbo"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_TURBO_HPP
#define VQ_PACK_FAMILIES_TURBO_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(TurboOptions, 51);

// The unpacked length of a "TPWM" container.
struct TurboMetadata {
  static constexpr std::size_t alternative = 9;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const TurboMetadata&, const TurboMetadata&) = default;
};

PackResult<TurboOptions> parse_turbo_options(OptionEntries entries);

namespace families {
struct turbo {
  using options = record_slots<TurboOptions>;
  using metadata = record_slots<TurboMetadata>;
  static constexpr auto parse = &parse_turbo_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(turbo)
#endif
