// The NRV encoder at the 3328-byte limit past which a match must be one byte
// longer than its length code says. A slip of one there still packs streams
// that decode to the input, so only the bytes written show it: each input
// here repeats its first bytes once, at the limit or one past it, and is
// otherwise free of any repeated pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vq/pack/packers/nrv.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

// A de Bruijn sequence of the 64 symbols 0 to 63: each ordered pair of them
// occurs once, so no two positions begin with the same two bytes.
ByteVec distinct_pairs(std::size_t length) {
  ByteVec out;
  for (std::uint8_t a = 0; a < 64 && out.size() < length; ++a) {
    out.push_back(a);
    for (std::uint8_t b = a + 1; b < 64 && out.size() < length; ++b) {
      out.push_back(a);
      if (out.size() < length) out.push_back(b);
    }
  }
  return out;
}

// `repeat` bytes of their own (above the pairs' symbols) at 0, the pairs up
// to `distance`, and the `repeat` bytes again.
ByteVec near_limit_input(std::size_t distance, std::size_t repeat) {
  ByteVec head;
  for (std::size_t k = 0; k < repeat; ++k) head.push_back(static_cast<std::uint8_t>(0xF0 + k));
  ByteVec out = head;
  const ByteVec fill = distinct_pairs(distance - repeat);
  out.insert(out.end(), fill.begin(), fill.end());
  out.insert(out.end(), head.begin(), head.end());
  return out;
}

TEST(NrvNearLimit, RepeatsAtAndPastTheLimit) {
  // The first 3328 bytes are literals, 416 groups of a bit byte 00 and eight
  // bytes. Then, in the tail, "L" stands for the next input byte:
  // - a match at 3328: bit 1, gamma 15 (1 1 1 1 1 0) and the byte FF of
  //   offset 3327, the 2b length code f = length - 1 (01 for 2, 10 for 3);
  // - a match at 3329: gamma 16 (0 1 0 1 0 1 0 0) and the byte 00, and the
  //   far length code f = length - 2 (01 for 3); a pair there is no match.
  struct Case {
    const char* name;
    std::size_t distance;
    std::size_t repeat;
    const char* tail;
  };
  const Case cases[] = {
      {"a pair at the limit is a match of 2", 3328, 2, "FC FF 80"},
      {"three bytes at the limit are a near match of 3", 3328, 3, "FD FF 00"},
      {"a pair past the limit stays literals", 3329, 2, "00 L L L"},
      {"three bytes past the limit take the code of 2", 3329, 3, "55 L 10 00"},
  };
  for (const Case& c : cases) {
    const ByteVec input = near_limit_input(c.distance, c.repeat);
    ByteVec want;
    std::size_t next = 0;
    for (; next < 3328; next += 8) {
      want.push_back(0x00);
      want.insert(want.end(), input.begin() + static_cast<std::ptrdiff_t>(next),
                  input.begin() + static_cast<std::ptrdiff_t>(next + 8));
    }
    std::istringstream tail(c.tail);
    for (std::string item; tail >> item;) {
      want.push_back(item == "L" ? input.at(next++) : static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    }
    const auto packed = pack_nrv(NrvCoder::n2b, input, 5);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(packed->size(), want.size()) << c.name;
    const std::size_t shown = std::min<std::size_t>(8, packed->size());
    EXPECT_TRUE(*packed == want) << c.name << ": the stream ends "
                                 << testing::text(ByteVec(packed->end() - static_cast<std::ptrdiff_t>(shown),
                                                          packed->end()));
    const auto back = depack_nrv(NrvCoder::n2b, *packed, input.size(), input.size());
    EXPECT_TRUE(back && *back == input) << c.name;
  }
}

}  // namespace
}  // namespace vq::pack
