/*
 * Builds a little-endian l.out header from fixed words and two sizes.
 */
#include "vq/objfmt/lout.hpp"

#include "field_codec.hpp"

namespace vq::objfmt {

std::array<std::uint8_t, kLoutHeaderSize> encode_lout_header(const LoutHeader& h) {
  std::array<std::uint8_t, kLoutHeaderSize> out{};
  for (std::size_t i = 0; i < kLoutFixedWords.size(); ++i) store_le16(out, 2 * i, kLoutFixedWords[i]);
  // Stored after the fixed words, so a size wins at a shared offset.
  store_le16(out, h.mwc_text_slot ? kLoutMwcTextSizeOffset : kLoutTextSizeOffset, h.text_size);
  store_le16(out, kLoutDataSizeOffset, h.data_size);
  return out;
}

}  // namespace vq::objfmt
