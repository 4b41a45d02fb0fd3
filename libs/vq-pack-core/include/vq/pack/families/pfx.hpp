// PFX Packer ("pfx"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_PFX_HPP
#define VQ_PACK_FAMILIES_PFX_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct PfxOptions {
  static constexpr std::size_t alternative = 35;
  std::optional<std::string> name{};  // none: the release's default member name
  std::optional<std::uint32_t> timestamp{};
  std::optional<std::uint8_t> attributes{};
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  bool original = false;
  friend bool operator==(const PfxOptions&, const PfxOptions&) = default;
};

// The lengths a bare PFX member's header declares.
struct PfxMetadata {
  static constexpr std::size_t alternative = 10;
  std::uint64_t unpacked_len = 0;
  std::uint64_t packed_len = 0;
  friend bool operator==(const PfxMetadata&, const PfxMetadata&) = default;
};

// PFX: the mode, the loader and the original framing with the member
// metadata it stores.
PackResult<PfxOptions> parse_pfx_options(OptionEntries entries);

namespace families {
struct pfx {
  using options = record_slots<PfxOptions>;
  using metadata = record_slots<PfxMetadata>;
  static constexpr auto parse = &parse_pfx_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pfx)
#endif
