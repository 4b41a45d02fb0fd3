#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "lzh_fixtures.hpp"
#include "vq/base/bytes.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/testing/support.hpp"

namespace vq::lzh {
namespace {

using testing::Bytes;

// A JAM "LZH!" member: the magic, the unpacked length and the stream length
// (both big-endian), then an LZHUF stream of the reversed data, itself stored
// reversed. Turned around, it is a plain "-lh1-" stream.
struct JamLzh {
  Bytes stream;
  std::uint32_t unpacked = 0;
};

std::optional<JamLzh> jam_lzh_stream(const Bytes& member) {
  if (member.size() < 12 || !std::equal(member.begin(), member.begin() + 4, "LZH!")) return std::nullopt;
  const auto unpacked = vq::read_be32(member, 4);
  const auto length = vq::read_be32(member, 8);
  if (!unpacked || !length || member.size() - 12 < *length) return std::nullopt;
  JamLzh out{Bytes(member.begin() + 12, member.begin() + 12 + *length), *unpacked};
  std::reverse(out.stream.begin(), out.stream.end());
  return out;
}

TEST(Lh1Decode, JamPackedTextGivesTheOriginal) {
  VQ_LOAD_CORPUS(packed, "packed/test_C1.jam4.0_lzh");
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const auto jam = jam_lzh_stream(packed);
  ASSERT_TRUE(jam);
  ASSERT_EQ(jam->unpacked, raw.size());
  // Some 150 KB of text: far more than the 32768 symbols after which the
  // adaptive tree is first rebuilt.
  const auto got = decode_lh1_strict(jam->stream, jam->unpacked);
  ASSERT_TRUE(got) << got.error().message();
  Bytes forward(got->rbegin(), got->rend());
  EXPECT_TRUE(forward == raw);
}

// The stream of a lone 0x00 literal: its code in the initial tree is the
// nine bits 110001100.
TEST(Lh1Decode, FirstCodeOfTheInitialTree) {
  const auto got = decode_lh1(Bytes{0xC6, 0x00}, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, Bytes{0x00});
  EXPECT_EQ(got->bits_read, 9u);
  EXPECT_FALSE(got->overran);
}

TEST(Lh1Decode, ShortStreamsAndOverrunMatches) {
  const auto empty = decode_lh1(Bytes{0xFF}, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes.empty());
  EXPECT_EQ(empty->bits_read, 0u);

  // Missing bits read as zeros: the plain decoder fills the size, the strict
  // one notices that the stream was read past its end.
  const auto padded = decode_lh1(Bytes{0xC6}, 40);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->bytes.size(), 40u);
  EXPECT_GT(padded->bits_read, 8u);
  const auto strict = decode_lh1_strict(Bytes{0xC6}, 40);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind, LzhErrorKind::StreamEnded);
  // The strict decoder gives up once it has read past the stream, whatever
  // size is declared.
  const auto strict_huge = decode_lh1_strict(Bytes{0xC6}, 0x4000000);
  ASSERT_FALSE(strict_huge);
  EXPECT_EQ(strict_huge.error().kind, LzhErrorKind::StreamEnded);
  // An archive member's data ends where its stream ends: it never makes up
  // the declared size from missing bits (a 16 KB image declaring megabytes
  // kept the decoder busy for seconds).
  for (const std::uint64_t size : {std::uint64_t{40}, std::uint64_t{0x4000000}}) {
    const auto member = decode_lh1_data(Bytes{0xC6}, size);
    ASSERT_FALSE(member) << size;
    EXPECT_EQ(member.error().kind, LzhErrorKind::StreamEnded) << size;
  }
}

TEST(Lh1Decode, LastMatchCutAtTheSize) {
  VQ_LOAD_CORPUS(packed, "packed/test_C1.jam4.0_lzh");
  const auto jam = jam_lzh_stream(packed);
  ASSERT_TRUE(jam);
  // The first size at which a match of the real stream is cut short.
  std::uint64_t size = 1;
  std::optional<Lh1Output> cut;
  for (; size < 4096 && !cut; ++size) {
    auto got = decode_lh1(jam->stream, size);
    ASSERT_TRUE(got);
    if (got->overran) cut = std::move(*got);
  }
  ASSERT_TRUE(cut) << "no match within the first 4 KiB";
  const std::uint64_t cut_size = size - 1;
  EXPECT_EQ(cut->bytes.size(), cut_size);
  const auto whole = decode_lh1(jam->stream, jam->unpacked);
  EXPECT_TRUE(std::equal(cut->bytes.begin(), cut->bytes.end(), whole->bytes.begin()));
  const auto strict = decode_lh1_strict(jam->stream, cut_size);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), LzhError::output_limit(cut_size));
  EXPECT_EQ(strict.error().message(), "output exceeded " + std::to_string(cut_size) + " bytes");
}

}  // namespace
}  // namespace vq::lzh
