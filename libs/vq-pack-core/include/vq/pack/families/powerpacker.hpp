// PowerPacker ("powerpacker"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_POWERPACKER_HPP
#define VQ_PACK_FAMILIES_POWERPACKER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct PowerPackerOptions {
  static constexpr std::size_t alternative = 37;
  PackMode mode = PackMode::data;
  // The tables PowerPacker itself writes are 9,10,10,10, 9,10,11,11,
  // 9,10,12,12 and 9,10,12,13; its depackers read those alone.
  std::array<std::uint8_t, 4> efficiency{9, 10, 12, 13};
  friend bool operator==(const PowerPackerOptions&, const PowerPackerOptions&) = default;
};

// What identify records of a stream: the declared unpacked size and the
// efficiency table's four bytes as one big-endian word.
struct PowerPackerMetadata {
  static constexpr std::size_t alternative = 41;
  std::uint32_t unpacked_len = 0;
  std::uint32_t efficiency = 0;
  friend bool operator==(const PowerPackerMetadata&, const PowerPackerMetadata&) = default;
};

// The mode and the efficiency table "eff=a,b,c,d", taken only whole.
PackResult<PowerPackerOptions> parse_powerpacker_options(OptionEntries entries);

namespace families {
struct powerpacker {
  using options = record_slots<PowerPackerOptions>;
  using metadata = record_slots<PowerPackerMetadata>;
  static constexpr auto parse = &parse_powerpacker_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(powerpacker)
#endif
