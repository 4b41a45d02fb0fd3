// Compress ("compress"): its options record, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_COMPRESS_HPP
#define VQ_PACK_FAMILIES_COMPRESS_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct CompressOptions {
  static constexpr std::size_t alternative = 4;
  PackMode mode = PackMode::data;
  std::uint8_t max_bits = 16;  // widest LZW code, 9..16
  friend bool operator==(const CompressOptions&, const CompressOptions&) = default;
};

// The compress header's flags byte: block mode and the widest code.
struct CompressMetadata {
  static constexpr std::size_t alternative = 5;
  bool block_mode = false;
  std::uint8_t max_bits = 0;
  friend bool operator==(const CompressMetadata&, const CompressMetadata&) = default;
};

PackResult<CompressOptions> parse_compress_options(OptionEntries entries);

namespace families {
struct compress {
  using options = record_slots<CompressOptions>;
  using metadata = record_slots<CompressMetadata>;
  static constexpr auto parse = &parse_compress_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(compress)
#endif
