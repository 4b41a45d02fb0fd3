// The l.out object: a 48-byte header of little-endian words (the one format
// of the family stored low byte first), then the text and data images. It
// has no place for symbols, relocations or a bss size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vq::objfmt {

inline constexpr std::size_t kLoutHeaderSize = 48;
// The four fixed words at offsets 0, 2, 4 and 6.
inline constexpr std::array<std::uint16_t, 4> kLoutFixedWords = {0x0107, 0x0010, 0x000A, 0x0030};
inline constexpr std::size_t kLoutTextSizeOffset = 10;
// Where the MWC section directives put the text size instead.
inline constexpr std::size_t kLoutMwcTextSizeOffset = 14;
inline constexpr std::size_t kLoutDataSizeOffset = 18;
// Both sizes are 16-bit words.
inline constexpr std::size_t kLoutMostSectionSize = 0xFFFF;

struct LoutHeader {
  std::uint16_t text_size = 0;
  std::uint16_t data_size = 0;
  bool mwc_text_slot = false;  // the text size at offset 14, offset 10 left zero

  friend bool operator==(const LoutHeader&, const LoutHeader&) = default;
};

std::array<std::uint8_t, kLoutHeaderSize> encode_lout_header(const LoutHeader& header);

}  // namespace vq::objfmt
