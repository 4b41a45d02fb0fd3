// Zuul Packer ("zuul"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ZUUL_HPP
#define VQ_PACK_FAMILIES_ZUUL_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DATA_MODE_RECORD(ZuulOptions, 53);

struct ZuulMetadata {
  static constexpr std::size_t alternative = 2;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const ZuulMetadata&, const ZuulMetadata&) = default;
};

PackResult<ZuulOptions> parse_zuul_options(OptionEntries entries);

namespace families {
struct zuul {
  using options = record_slots<ZuulOptions>;
  using metadata = record_slots<ZuulMetadata>;
  static constexpr auto parse = &parse_zuul_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(zuul)
#endif
