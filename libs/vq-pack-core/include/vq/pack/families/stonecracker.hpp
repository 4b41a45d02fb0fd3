// StoneCracker ("stonecracker"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_STONECRACKER_HPP
#define VQ_PACK_FAMILIES_STONECRACKER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

// The StoneCracker format a pack writes, as the option named it.
enum class StonecrackerTarget : std::uint8_t { s404 = 0, s410 = 1, s300 = 2, s299 = 3 };

struct StonecrackerOptions {
  static constexpr std::size_t alternative = 55;
  PackMode mode = PackMode::data;
  StonecrackerTarget version = StonecrackerTarget::s404;
  friend bool operator==(const StonecrackerOptions&, const StonecrackerOptions&) = default;
};

// A StoneCracker header's unpacked length and its word at 12.
struct StoneCrackerMetadata {
  static constexpr std::size_t alternative = 16;
  std::uint32_t unpacked_len = 0;
  std::uint32_t word12 = 0;
  friend bool operator==(const StoneCrackerMetadata&, const StoneCrackerMetadata&) = default;
};

PackResult<StonecrackerOptions> parse_stonecracker_options(OptionEntries entries);

namespace families {
struct stonecracker {
  using options = record_slots<StonecrackerOptions>;
  using metadata = record_slots<StoneCrackerMetadata>;
  static constexpr auto parse = &parse_stonecracker_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(stonecracker)
#endif
