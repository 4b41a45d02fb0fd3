// LZ4 Streaming Realtime Packer ("lz4"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_LZ4_HPP
#define VQ_PACK_FAMILIES_LZ4_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(Lz4Options, 1, 27);

// The 12-byte headers of LZ4, ST1 and Pampuk containers: both lengths.
struct Lz4Metadata {
  static constexpr std::size_t alternative = 26;
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  friend bool operator==(const Lz4Metadata&, const Lz4Metadata&) = default;
};

// A mode and a level 1..9; ST1 packs data only and keeps the level alone.
PackResult<Lz4Options> parse_lz4_options(OptionEntries entries);

namespace families {
struct lz4 {
  using options = record_slots<Lz4Options>;
  using metadata = record_slots<Lz4Metadata>;
  static constexpr auto parse = &parse_lz4_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(lz4)
#endif
