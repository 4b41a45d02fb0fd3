// JEK Packer ("jek"): its options record, its metadata record and its option
// parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_JEK_HPP
#define VQ_PACK_FAMILIES_JEK_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct JekOptions {
  static constexpr std::size_t alternative = 24;
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const JekOptions&, const JekOptions&) = default;
};

// The trailer words of a JEK or LSD stream: the unpacked length, the check
// word B and the seed word A.
struct JekMetadata {
  static constexpr std::size_t alternative = 12;
  std::uint32_t unpacked_len = 0;
  std::uint32_t check = 0;
  std::uint32_t seed = 0;
  friend bool operator==(const JekMetadata&, const JekMetadata&) = default;
};

PackResult<JekOptions> parse_jek_options(OptionEntries entries);

namespace families {
struct jek {
  using options = record_slots<JekOptions>;
  using metadata = record_slots<JekMetadata>;
  static constexpr auto parse = &parse_jek_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(jek)
#endif
