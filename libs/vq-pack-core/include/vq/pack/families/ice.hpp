// Pack-Ice ("ice"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ICE_HPP
#define VQ_PACK_FAMILIES_ICE_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct IceOptions {
  static constexpr std::size_t alternative = 8;
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  bool picture = false;
  bool relocate = true;
  friend bool operator==(const IceOptions&, const IceOptions&) = default;
};

// An ICE container's header words as read: the magic ("ICE!" or "Ice!"),
// the container and unpacked lengths, and the stream kind (2 for the
// 2.20-style stream).
struct IceMetadata {
  static constexpr std::size_t alternative = 6;
  std::array<std::uint8_t, 4> magic{};
  std::uint32_t packed_len = 0;
  std::uint32_t unpacked_len = 0;
  std::uint8_t stream_kind = 0;
  friend bool operator==(const IceMetadata&, const IceMetadata&) = default;
};

PackResult<IceOptions> parse_ice_options(OptionEntries entries);

namespace families {
struct ice {
  using options = record_slots<IceOptions>;
  using metadata = record_slots<IceMetadata>;
  static constexpr auto parse = &parse_ice_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(ice)
#endif
