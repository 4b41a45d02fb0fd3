#include "vq/pack/packers/titan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::text;

// A Titan stream written bit by bit, highest bit of each byte first.
class TitanWriter {
 public:
  TitanWriter& bits(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used_ == 0) stream_.push_back(0);
      if ((v >> i) & 1u) stream_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
      used_ = (used_ + 1) % 8;
    }
    return *this;
  }
  TitanWriter& literal(std::uint8_t b) { return bits(0, 1).bits(b, 8); }
  TitanWriter& match(std::uint32_t length, std::uint32_t offset) {
    bits(1, 1);
    if (length == 2) bits(0, 1);
    else if (length == 3) bits(0b10, 2);
    else if (length == 4) bits(0b110, 3);
    else if (length < 12) bits(0b111, 3).bits(length - 5, 3);
    else bits(0b111, 3).bits(7, 3).bits(length - 12, 8);
    if (offset <= 256) return bits(0, 1).bits(offset - 1, 8);
    return bits(1, 1).bits(offset - 1, 12);
  }
  ByteVec file(std::uint32_t unpacked, std::string_view magic = "TITN") const {
    ByteVec out(magic.begin(), magic.end());
    out.resize(12, 0);
    testing::put_be32(out, 4, unpacked);
    out.insert(out.end(), stream_.begin(), stream_.end());
    return out;
  }
  std::size_t stream_size() const { return stream_.size(); }

 private:
  ByteVec stream_;
  unsigned used_ = 0;
};

std::string corrupt_text(std::uint64_t offset, std::string_view detail) {
  return PackError(pack_errors::CorruptInput{offset, std::string(detail)}).debug();
}

constexpr std::string_view kWindow = "Titan match offset exceeds output window";
constexpr std::string_view kEnd = "Unexpected end of Titan compressed stream";

TEST(TitanDecode, HeaderAndStreamFaults) {
  const TitanWriter ab = TitanWriter().literal('a').literal('b');
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing declared, header alone", from_hex("5449544E 00000000 00000000"), "="},
      {"nothing declared, stream ignored", from_hex("5449544E 00000000 00000000 FF"), "="},
      {"TPAK, nothing declared", from_hex("5450414B 00000000 12345678 FF"), "="},
      {"11 bytes", from_hex("5449544E 00000001 000000"), corrupt_text(0, "Titan stream too short for header")},
      {"TITX", from_hex("54495458 00000001 00000000 2080"), corrupt_text(0, "Invalid Titan magic signature")},
      {"one literal", from_hex("5449544E 00000001 00000000 2080"), "=41"},
      {"trailing bytes after the last one", from_hex("5449544E 00000001 00000000 2080 FFFF"), "=41"},
      // 1, 0 (length 2), 0 and eight bits: 10 bits, two stream bytes.
      {"first token a short match", TitanWriter().match(2, 1).file(4), corrupt_text(2, kWindow)},
      // 1, 111 111 and eight bits (267), 1 and twelve bits: 28 bits, four bytes.
      {"first token a long match", TitanWriter().match(267, 4096).file(300), corrupt_text(4, kWindow)},
      {"offset one past the output", TitanWriter(ab).match(2, 3).file(4), corrupt_text(4, kWindow)},
      // Two literals take 18 bits: the stream is three bytes long.
      {"stream ends in a literal", TitanWriter(ab).file(3), corrupt_text(3, kEnd)},
      {"stream ends in a match", TitanWriter(ab).bits(0b1111, 4).file(9), corrupt_text(3, kEnd)},
      {"empty stream", TitanWriter().file(1), corrupt_text(0, kEnd)},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_titan(c.input)), c.expected) << c.name;
}

TEST(TitanDecode, MatchLengthsAndOffsets) {
  struct Case {
    std::string_view name;
    TitanWriter stream;
    std::uint32_t unpacked;
    std::string expected;
  };
  const TitanWriter ab = TitanWriter().literal('a').literal('b');
  const std::string abc = "abc";
  const Case cases[] = {
      {"length 2", TitanWriter(ab).match(2, 2), 4, "abab"},
      {"length 3 overlapping", TitanWriter(ab).match(3, 1), 5, "abbbb"},
      {"length 4", TitanWriter(ab).match(4, 2), 6, "ababab"},
      {"length 5", TitanWriter(ab).match(5, 2), 7, "abababa"},
      {"length 11", TitanWriter(ab).match(11, 1), 13, "ab" + std::string(11, 'b')},
      {"length 12", TitanWriter(ab).match(12, 2), 14, "ab" + std::string("abababababab")},
      {"length 267", TitanWriter(ab).match(267, 1), 269, "ab" + std::string(267, 'b')},
      // Length 5 with two bytes of room left: cut at the declared length.
      {"cut at the declared length", TitanWriter(ab).match(5, 2).literal('z'), 4, "abab"},
  };
  for (const Case& c : cases) {
    auto r = depack_titan(c.stream.file(c.unpacked));
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(std::string(r->begin(), r->end()), c.expected) << c.name;
  }
}

TEST(TitanDecode, TwelveBitOffsetsReachTheWholeWindow) {
  // 4096 literals, then copies from 4096 and 257 bytes back (12-bit
  // offsets) and from 256 back (8-bit).
  TitanWriter w;
  ByteVec expected;
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const auto b = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    w.literal(b);
    expected.push_back(b);
  }
  for (std::uint32_t offset : {4096u, 257u, 256u}) {
    w.match(3, offset);
    for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - offset]);
  }
  auto r = depack_titan(w.file(static_cast<std::uint32_t>(expected.size())));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, expected);
}

TEST(TitanDecode, HugeDeclaredLengthFailsAtTheStreamEnd) {
  // 4 GiB - 1 declared, one literal present: the end of the stream is
  // reported, not a failed reservation of the declared length.
  const ByteVec input = TitanWriter().literal('x').file(0xFFFFFFFFu);
  EXPECT_EQ(text(depack_titan(input)), corrupt_text(2, kEnd));
}

}  // namespace
}  // namespace vq::pack
