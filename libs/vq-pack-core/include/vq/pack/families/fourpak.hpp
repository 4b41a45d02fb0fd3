// 4-Packer ("fourpak"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_FOURPAK_HPP
#define VQ_PACK_FAMILIES_FOURPAK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct FourpakOptions {
  static constexpr std::size_t alternative = 15;
  PackMode mode = PackMode::data;
  bool original = false;
  friend bool operator==(const FourpakOptions&, const FourpakOptions&) = default;
};

// The unpacked length a "4PAK" container declares.
struct FourpakMetadata {
  static constexpr std::size_t alternative = 51;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const FourpakMetadata&, const FourpakMetadata&) = default;
};

PackResult<FourpakOptions> parse_fourpak_options(OptionEntries entries);

namespace families {
struct fourpak {
  using options = record_slots<FourpakOptions>;
  using metadata = record_slots<FourpakMetadata>;
  static constexpr auto parse = &parse_fourpak_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(fourpak)
#endif
