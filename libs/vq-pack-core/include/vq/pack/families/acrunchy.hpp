// ACRUNCHY ("acrunchy"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ACRUNCHY_HPP
#define VQ_PACK_FAMILIES_ACRUNCHY_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_MODE_RECORD(AcrunchyOptions, 78);

// The outermost pass's stream length (the word at offset 4) and the length
// that decoding the three passes gave.
struct AcrunchyMetadata {
  static constexpr std::size_t alternative = 39;
  std::uint32_t stream_len = 0;
  std::uint64_t decoded_len = 0;
  friend bool operator==(const AcrunchyMetadata&, const AcrunchyMetadata&) = default;
};

PackResult<AcrunchyOptions> parse_acrunchy_options(OptionEntries entries);

namespace families {
struct acrunchy {
  using options = record_slots<AcrunchyOptions>;
  using metadata = record_slots<AcrunchyMetadata>;
  static constexpr auto parse = &parse_acrunchy_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(acrunchy)
#endif
