/*
 * Checks the "-lz5-" decoder against short hand-made streams whose matches mostly read the ring as
 * it stands before any output. Two helpers build the streams: one encodes a match, the other puts
 * a flag byte in front of its items.
 */
#include <gtest/gtest.h>

#include <string>

#include "lzh_fixtures.hpp"
#include "vq/lzh/lh1.hpp"

namespace vq::lzh {
namespace {

using testing::Bytes;

// A match item: ring position and length 3 to 18.
Bytes pair(unsigned position, unsigned length) {
  // The position has 12 bits: the low 8 come first, the high 4 share a byte with length - 3.
  // Position 4078 (0xFEE) with length 6 gives EE F3.
  return Bytes{static_cast<std::uint8_t>(position & 0xFF),
               static_cast<std::uint8_t>(((position >> 8) << 4) | (length - 3))};
}

// Flags are used from the lowest bit up, 1 for a literal and 0 for a match, and one byte serves
// eight items.
Bytes items(std::uint8_t flags, std::initializer_list<Bytes> parts) {
  std::size_t total = 1;
  for (const auto& p : parts) total += p.size();
  Bytes out;
  out.reserve(total);
  out.push_back(flags);
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Matches reach into every part of the ring's initial contents.
TEST(Lz5Decode, RingContentsLiteralsAndLimits) {
  // Position 13 * 65 + 11 = 856 is the twelfth of thirteen A bytes, hence AABB. Output is first
  // written at 4078, where the overlapping copy reads.
  const testing::DecodeCase cases[] = {
      {"size 0 reads nothing", {}, 0, ""},
      {"literals", items(0xFF, {testing::bytes_of("ABCDEFGH")}), 8, "ABCDEFGH"},
      {"items beyond the size are ignored", items(0xFF, {testing::bytes_of("ABCDEFGH")}), 3, "ABC"},
      {"each byte value 13 times", items(0x00, {pair(13 * 65 + 11, 4)}), 4, "AABB"},
      {"ascending run", items(0x00, {pair(3328 + 'a', 5)}), 5, "abcde"},
      {"descending run", items(0x00, {pair(3584 + 255 - 'z', 3)}), 3, "zyx"},
      {"zeros then spaces", items(0x00, {pair(3966, 4)}), 4, std::string("\0\0  ", 4)},
      {"copy wraps past the ring end", items(0x00, {pair(4094, 4)}), 4, std::string(4, '\0')},
      {"overlapping copy of the bytes just written", items(0x01, {testing::bytes_of("x"), pair(4078, 6)}), 7, "xxxxxxx"},
      {"ends inside a pair", items(0x00, {Bytes{0x12}}), 3, LzhErrorKind::StreamEnded},
      {"ends before a flag byte", items(0xFF, {testing::bytes_of("ABCDEFGH")}), 9, LzhErrorKind::StreamEnded},
      {"ends before a literal", items(0xFF, {testing::bytes_of("AB")}), 3, LzhErrorKind::StreamEnded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expect_outcome(decode_lz5(c.data, c.size), c.expected);
  }
}

}  // namespace
}  // namespace vq::lzh
