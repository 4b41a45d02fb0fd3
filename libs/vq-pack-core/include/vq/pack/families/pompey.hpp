// Pompey Packer ("pompey"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_POMPEY_HPP
#define VQ_PACK_FAMILIES_POMPEY_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct PompeyOptions {
  static constexpr std::size_t alternative = 36;
  PackMode mode = PackMode::data;
  bool second = false;  // never set by the parser
  friend bool operator==(const PompeyOptions&, const PompeyOptions&) = default;
};

// A Pompey blob's unpacked length and its own length.
struct PompeyMetadata {
  static constexpr std::size_t alternative = 8;
  std::uint32_t unpacked_len = 0;
  std::uint64_t blob_len = 0;
  friend bool operator==(const PompeyMetadata&, const PompeyMetadata&) = default;
};

PackResult<PompeyOptions> parse_pompey_options(OptionEntries entries);

namespace families {
struct pompey {
  using options = record_slots<PompeyOptions>;
  using metadata = record_slots<PompeyMetadata>;
  static constexpr auto parse = &parse_pompey_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(pompey)
#endif
