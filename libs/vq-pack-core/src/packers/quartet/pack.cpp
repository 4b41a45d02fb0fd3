/*
 * Writes the input as a 12-byte header and a bit stream, most significant bit first. The parse
 * yields tokens in input order; the packer codes each one while pos and previous follow what the
 * decoder will have written.
 */
#include "packers/codec_support.hpp"
#include "packers/quartet/quartet_parse.hpp"
#include "vq/pack/packers/short_header_families.hpp"

namespace vq::pack {

std::vector<NearestMatch> quartet_greedy_parse(ByteSpan input) {
  // The chains hold 32-bit positions; longer inputs are refused by the
  // packer's length field before they get here.
  return nearest_greedy_parse(input, kQuartetWindow, kQuartetMaxMatch);
}

PackResult<ByteVec> pack_quartet(ByteSpan input, const QuartetOptions&) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("quartet input exceeds its 32-bit length field");
  MsbBitWriter w;
  std::uint8_t previous = 0;
  std::size_t pos = 0;
  for (const NearestMatch& t : quartet_greedy_parse(input)) {
    if (t.distance == 0) {
      const std::uint8_t b = input[pos];
      const auto step = static_cast<std::int8_t>(static_cast<std::uint8_t>(b - previous));
      // The difference wraps modulo 256, as the decoder's addition does: 0x02 after 0xFE is a step
      // of 4, coded in 6 bits instead of 9.
      if (step >= -8 && step <= 7) {
        w.put(0b10, 2);
        w.put(static_cast<std::uint32_t>(step) & 0xF, 4);
      } else {
        w.put(b, 9);  // a 0 bit, then the byte
      }
      previous = b;
    } else {
      if (t.length == 2) {
        w.put(0b110, 3);
      } else if (t.length == 3) {
        w.put(0b1110, 4);
      } else {
        w.put(0b1111, 4);
        // Lengths 4 to 259 fit the byte as 0 to 255.
        w.put(t.length - 4, 8);
      }
      w.put(t.distance - 1, 12);
      // The decoder bases its next delta on the last byte copied.
      previous = input[pos + t.length - 1];
    }
    pos += t.length;
  }
  ByteVec stream = w.finish();
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("quartet packed length exceeds its 32-bit length field");
  ByteVec out = {'Q', 'P', 'K', '!'};
  out.reserve(12 + stream.size());
  // Big-endian, unpacked length first; the packed length leaves out the 12 header bytes.
  for (const std::uint64_t v : {std::uint64_t{input.size()}, std::uint64_t{stream.size()}}) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
