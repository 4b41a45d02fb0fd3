// UPX Atari TOS ("upx"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_UPX_HPP
#define VQ_PACK_FAMILIES_UPX_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

enum class UpxMethod : std::uint8_t { nrv2b = 0, nrv2d = 1, nrv2e = 2 };

struct UpxOptions {
  static constexpr std::size_t alternative = 65;
  PackMode mode = PackMode::data;
  UpxMethod method = UpxMethod::nrv2b;
  std::uint8_t level = 8;  // 1..10
  friend bool operator==(const UpxOptions&, const UpxOptions&) = default;
};

// A "UPX!" header's lengths, and its method and level bytes as one word.
struct UpxMetadata {
  static constexpr std::size_t alternative = 15;
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  std::uint16_t method_level = 0;
  friend bool operator==(const UpxMetadata&, const UpxMetadata&) = default;
};

PackResult<UpxOptions> parse_upx_options(OptionEntries entries);

namespace families {
struct upx {
  using options = record_slots<UpxOptions>;
  using metadata = record_slots<UpxMetadata>;
  static constexpr auto parse = &parse_upx_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(upx)
#endif
