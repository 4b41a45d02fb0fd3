// Freeze ST: the LZW code stream read from hand-made codes (literals, the
// code being defined, clear codes, the widths and the zero fill), its
// failures and bounds, the encoder's codes and widths read back bit by bit,
// and round trips through the version unit behind the registry.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::bytes;
using testing::from_hex;
using testing::text;

std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
std::string same(const ByteVec& b) { return text(PackResult<ByteVec>(b)); }

// A container of (code, width) pairs, packed highest bit first with a zero
// fill, behind a header of the given magic and unpacked length.
ByteVec codes(std::uint32_t unpacked, const std::vector<std::pair<unsigned, unsigned>>& cs,
              std::string_view magic = "FrZ!") {
  ByteVec stream;
  unsigned used = 0;
  for (const auto& [code, width] : cs) {
    for (unsigned i = width; i-- > 0;) {
      if (used % 8 == 0) stream.push_back(0);
      stream.back() = static_cast<std::uint8_t>(stream.back() | (code >> i & 1) << (7 - used % 8));
      ++used;
    }
  }
  ByteVec out(magic.begin(), magic.end());
  out.resize(12);
  testing::put_be32(out, 4, unpacked);
  testing::put_be32(out, 8, static_cast<std::uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Reads back the codes of a stream at the widths a test expects.
class CodeCursor {
 public:
  explicit CodeCursor(ByteSpan stream) : s_(stream) {}
  unsigned read(unsigned width) {
    unsigned v = 0;
    for (unsigned i = 0; i < width; ++i, ++pos_) {
      v = v << 1 | (pos_ / 8 < s_.size() ? s_[pos_ / 8] >> (7 - pos_ % 8) & 1u : 0u);
    }
    return v;
  }

 private:
  ByteSpan s_;
  std::size_t pos_ = 0;
};

// `n` bytes in which no two neighbours repeat an earlier pair: every code
// the encoder writes is a single byte, and every one but the first adds a
// table entry.
ByteVec unique_pairs(std::size_t n) {
  ByteVec out{0};
  std::set<unsigned> seen;
  unsigned step = 1;
  while (out.size() < n) {
    unsigned c = (out.back() * 37u + step++) & 0xFF;
    while (seen.count(out.back() << 8 | c) != 0) c = (c + 1) & 0xFF;
    seen.insert(out.back() << 8 | c);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

std::string corrupt_at(std::uint64_t at, std::string_view detail) {
  return PackError(CorruptInput{at, std::string(detail)}).debug();
}

TEST(FreezeDecoder, CodeStreams) {
  // 253 codes after the first literal take the table to 511: the next code
  // is read with 10 bits.
  std::vector<std::pair<unsigned, unsigned>> widening;
  ByteVec widened;
  for (unsigned i = 0; i < 254; ++i) {
    widening.push_back({i % 200, 9});
    widened.push_back(static_cast<std::uint8_t>(i % 200));
  }
  widening.push_back({'B', 10});
  widened.push_back('B');
  const std::string ended = "Freeze stream ended before the declared length";
  const struct {
    std::string_view name;
    ByteVec input;
    std::string result;
  } cases[] = {
      {"one literal", codes(1, {{'A', 9}, {257, 9}}), same(bytes("A"))},
      {"the code being defined", codes(3, {{65, 9}, {258, 9}, {257, 9}}), same(bytes("AAA"))},
      {"1F 9E, any bytes 2 and 3", codes(3, {{65, 9}, {258, 9}}, "\x1F\x9E\x12\x34"), same(bytes("AAA"))},
      {"1F 9F", codes(3, {{65, 9}, {258, 9}}, "\x1F\x9F\x00\xFF"), same(bytes("AAA"))},
      {"a table string", codes(6, {{'a', 9}, {'b', 9}, {258, 9}, {259, 9}}), same(bytes("ababba"))},
      {"stops at the declared length", codes(2, {{65, 9}, {258, 9}}), same(bytes("AA"))},
      {"clear, then a literal at 9 bits", codes(4, {{'x', 9}, {'y', 9}, {256, 9}, {'z', 9}, {258, 9}}),
       same(bytes("xyzz"))},
      {"10 bits once the next code reached 511", codes(255, widening), same(widened)},
      {"unpacked length 0", codes(0, {{300, 9}}), same({})},
      // Failures.
      {"258 after a clear", codes(4, {{'x', 9}, {256, 9}, {258, 9}}),
       corrupt_at(4, "Freeze invalid code after clear")},
      {"a code past the next free", codes(4, {{'x', 9}, {259, 9}}), corrupt_at(3, "Freeze invalid LZW code")},
      {"end code before the length", codes(5, {{'A', 9}, {258, 9}, {257, 9}}), corrupt_at(4, ended)},
      // The six bits that fill the last byte read as a code 0, which ends
      // the stream instead of adding a zero byte.
      {"the zero fill", codes(3, {{'A', 9}, {'B', 9}}), corrupt_at(3, ended)},
      {"a header alone", codes(100, {}), corrupt_at(0, ended)},
      {"a first code that is no literal", codes(1, {{257, 9}}), corrupt_at(2, ended)},
      {"11 bytes", from_hex("46725A21 00000001 000000"), corrupt_at(0, "Freeze payload too short for header")},
      {"another magic", codes(1, {{'A', 9}}, "FRZ!"), corrupt_at(0, "Invalid Freeze magic signature")},
      {"1F 9D", codes(1, {{'A', 9}}, "\x1F\x9D\x00\x00"), corrupt_at(0, "Invalid Freeze magic signature")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(depack_freeze(c.input)), c.result) << c.name;
}

TEST(FreezeEncoder, Codes) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string result;
  } cases[] = {
      {"empty", {}, "=46725A210000000000000000"},
      // 'A' then 257, 9 bits each: 001000001 100000001, padded.
      {"one byte", bytes("A"), "=46725A21000000010000000320C040"},
      // 65, 258, 257: 001000001 100000010 100000001.
      {"three equal bytes", bytes("AAA"), "=46725A210000000300000004" "20C0A020"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_freeze(c.input)), c.result) << c.name;
}

// Every code of this input is a single byte. Widths per the writer: 254
// codes of 9 bits (the table reaches 511), then 512 of 10, 1024 of 11,
// 2048 of 12 and 4096 of 13; at 14 bits the code written with the table
// full is followed by a 14-bit clear, and the next code is 9 bits wide.
TEST(FreezeEncoder, WidthsAndClearCode) {
  const ByteVec input = unique_pairs(16300);
  const auto packed = pack_freeze(input);
  ASSERT_TRUE(packed);
  EXPECT_EQ(be32_at(*packed, 4), input.size());
  EXPECT_EQ(be32_at(*packed, 8), packed->size() - 12);
  CodeCursor cur(ByteSpan(*packed).subspan(12));
  std::size_t i = 0;
  const std::pair<std::size_t, unsigned> runs[] = {{254, 9}, {512, 10}, {1024, 11},
                                                   {2048, 12}, {4096, 13}, {8193, 14}};
  for (const auto& [count, width] : runs) {
    for (std::size_t k = 0; k < count; ++k, ++i) ASSERT_EQ(cur.read(width), input[i]) << i << " at " << width;
  }
  ASSERT_EQ(i, 16127u);
  EXPECT_EQ(cur.read(14), 256u);
  EXPECT_EQ(cur.read(9), input[i]);
  EXPECT_EQ(err(depack_freeze(*packed)), same(input));
}

TEST(FreezeCodec, RoundTrips) {
  VQ_LOAD_CORPUS(c1, "packed/test_C1.raw");
  ByteVec twice = unique_pairs(16300);
  const ByteVec more = testing::random_bytes(40000, 256, 5);
  twice.insert(twice.end(), more.begin(), more.end());
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", c1},
      {"zeros", ByteVec(300000, 0)},
      {"random bytes", testing::random_bytes(100000, 256, 3)},
      {"a small alphabet", testing::random_bytes(100000, 3, 4)},
      {"the table filled twice", twice},
      {"one byte", {0xFF}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const auto packed = pack_freeze(c.input);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(err(depack_freeze(*packed)), same(c.input)) << c.name;
    const auto r = testing::round_trip("freeze", c.input, c.input);
    EXPECT_TRUE(r.error.empty() && r.same) << c.name << ": " << r.error;
    EXPECT_EQ(r.packed, *packed) << c.name;
  }
  EXPECT_LT(pack_freeze(c1)->size(), c1.size() / 2);
}

TEST(FreezeVersion, LimitsAndShortOutput) {
  const auto& version = *find_version(*find_packer_family("freeze"), "1_0");
  const ByteVec data = bytes("freeze frozen freezer freezing");
  const ByteVec c = *pack_freeze(data);
  EXPECT_EQ(err(version.depack(c)), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size())), same(data));
  EXPECT_EQ(err(unpack_with_format(c, "freeze", UnpackSettings{})), same(data));
  EXPECT_EQ(err(unpack_with_format(c, std::nullopt, UnpackSettings{})), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  // A header declaring 0xFFFFFFFF is refused before anything is reserved.
  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(err(depack_freeze(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(version.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "freeze", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  // One byte more declared than the stream holds: an error, not a shorter
  // success.
  ByteVec longer = c;
  testing::put_be32(longer, 4, static_cast<std::uint32_t>(data.size() + 1));
  const std::string ended = corrupt_at(c.size() - 12, "Freeze stream ended before the declared length");
  EXPECT_EQ(err(version.depack(longer)), ended);
  EXPECT_EQ(err(unpack_with_format(longer, "freeze", UnpackSettings{})), ended);
}

}  // namespace
}  // namespace vq::pack
