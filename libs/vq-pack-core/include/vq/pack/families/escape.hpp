// Escape PACK/UNPACK ("escape"): its options record, its metadata record and
// its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_ESCAPE_HPP
#define VQ_PACK_FAMILIES_ESCAPE_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_DEPTH_RECORD(EscapeOptions, 74);

// A bare item's declared length and the length of the input that holds it.
struct EscapeMetadata {
  static constexpr std::size_t alternative = 53;
  std::uint32_t unpacked_len = 0;
  std::uint64_t input_len = 0;
  friend bool operator==(const EscapeMetadata&, const EscapeMetadata&) = default;
};

PackResult<EscapeOptions> parse_escape_options(OptionEntries entries);

namespace families {
struct escape {
  using options = record_slots<EscapeOptions>;
  using metadata = record_slots<EscapeMetadata>;
  static constexpr auto parse = &parse_escape_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(escape)
#endif
