// aPLib Balanced Demoscene Packer ("aplib"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_APLIB_HPP
#define VQ_PACK_FAMILIES_APLIB_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

enum class AplibLevel : std::uint8_t { fast = 0, optimal = 1 };

struct AplibOptions {
  static constexpr std::size_t alternative = 2;
  PackMode mode = PackMode::data;
  AplibLevel level = AplibLevel::optimal;
  // The farthest match distance; the parser always sets it, and the
  // encoder never goes past 65,536, the farthest that the loader reads.
  std::uint32_t window = 65536;
  friend bool operator==(const AplibOptions&, const AplibOptions&) = default;
};

VQ_PACK_LENGTHS_METADATA(AplibMetadata, 20);

PackResult<AplibOptions> parse_aplib_options(OptionEntries entries);

namespace families {
struct aplib {
  using options = record_slots<AplibOptions>;
  using metadata = record_slots<AplibMetadata>;
  static constexpr auto parse = &parse_aplib_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(aplib)
#endif
