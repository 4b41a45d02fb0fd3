// Speed Packer (Firehawks) ("speed3"): its options record, its metadata
// record and its option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_SPEED3_HPP
#define VQ_PACK_FAMILIES_SPEED3_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct Speed3Options {
  static constexpr std::size_t alternative = 42;
  std::uint16_t flash = 0;  // ST RGB colour word, 0..$777
  PackMode mode = PackMode::data;
  bool seq2 = false;
  bool low_res_block = false;
  friend bool operator==(const Speed3Options&, const Speed3Options&) = default;
};

// What identify reads from an SP20 or SPv3 header or a program stream: the
// header word (the SP20 flash colour, the SPv3 word at 6, 0 for a program
// stream), the container's length and the unpacked length.
struct Speed3Metadata {
  static constexpr std::size_t alternative = 36;
  std::uint16_t header_word = 0;
  std::uint64_t container_len = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const Speed3Metadata&, const Speed3Metadata&) = default;
};

// Speed Packer 3: the mode, the flash colour and the two stream switches.
PackResult<Speed3Options> parse_speed3_options(OptionEntries entries);

namespace families {
struct speed3 {
  using options = record_slots<Speed3Options>;
  using metadata = record_slots<Speed3Metadata>;
  static constexpr auto parse = &parse_speed3_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(speed3)
#endif
