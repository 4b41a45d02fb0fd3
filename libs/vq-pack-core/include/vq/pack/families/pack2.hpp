// Pack 2.0 / No Quick Cruncher ("pack2"): its options record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_PACK2_HPP
#define VQ_PACK_FAMILIES_PACK2_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(Pack2Options, 32);

PackResult<Pack2Options> parse_pack2_options(OptionEntries entries);

// A Pack 2.0 stream: its identify reads no field of its own beyond the
// common ones.
struct Pack2Metadata {
  static constexpr std::size_t alternative = 37;
  friend bool operator==(const Pack2Metadata&, const Pack2Metadata&) = default;
};

namespace families {
struct pack2 {
  using options = record_slots<Pack2Options>;
  using metadata = record_slots<Pack2Metadata>;
  static constexpr auto parse = &parse_pack2_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pack2)
#endif
