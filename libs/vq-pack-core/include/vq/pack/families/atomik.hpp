// Atomik Packer ("atomik"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ATOMIK_HPP
#define VQ_PACK_FAMILIES_ATOMIK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct AtomikOptions {
  static constexpr std::size_t alternative = 10;
  std::vector<std::uint32_t> picture_offsets{34};
  PackMode mode = PackMode::data;
  bool picture = false;
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const AtomikOptions&, const AtomikOptions&) = default;
};

// The picture count of an Atomik container (0 for every 3.1 container).
struct AtomikMetadata {
  static constexpr std::size_t alternative = 7;
  std::uint8_t picture_count = 0;
  friend bool operator==(const AtomikMetadata&, const AtomikMetadata&) = default;
};

// Atomik: the mode, the picture transform and its offsets, the loader.
PackResult<AtomikOptions> parse_atomik_options(OptionEntries entries);

namespace families {
struct atomik {
  using options = record_slots<AtomikOptions>;
  using metadata = record_slots<AtomikMetadata>;
  static constexpr auto parse = &parse_atomik_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(atomik)
#endif
