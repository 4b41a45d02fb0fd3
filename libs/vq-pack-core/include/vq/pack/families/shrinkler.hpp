// Shrinkler Extreme Density Packer ("shrinkler"): its options record, its
// metadata record and its option parser; its entry in the family list ends
// the file.
#ifndef VQ_PACK_FAMILIES_SHRINKLER_HPP
#define VQ_PACK_FAMILIES_SHRINKLER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

enum class ShrinklerPreset : std::uint8_t { fast = 0, normal = 1, extreme = 2 };

struct ShrinklerOptions {
  static constexpr std::size_t alternative = 41;
  PackMode mode = PackMode::data;
  ShrinklerPreset preset = ShrinklerPreset::normal;
  friend bool operator==(const ShrinklerOptions&, const ShrinklerOptions&) = default;
};

// A Shrinkler header's unpacked length and its packed-length word.
struct ShrinklerMetadata {
  static constexpr std::size_t alternative = 30;
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_word = 0;
  friend bool operator==(const ShrinklerMetadata&, const ShrinklerMetadata&) = default;
};

PackResult<ShrinklerOptions> parse_shrinkler_options(OptionEntries entries);

namespace families {
struct shrinkler {
  using options = record_slots<ShrinklerOptions>;
  using metadata = record_slots<ShrinklerMetadata>;
  static constexpr auto parse = &parse_shrinkler_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(shrinkler)
#endif
