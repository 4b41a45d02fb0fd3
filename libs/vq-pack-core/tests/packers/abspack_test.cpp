// Absolute Packer: the run-length tokens of its decoder, where it stops at
// the declared length, and how the declared length meets the limit and the
// end of the payload; the records its packer chooses, and round trips.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::text;

// "ABSP", the declared length, a packed length that the decoder never
// reads, then the payload.
ByteVec abspack_stream(std::uint32_t declared, std::string_view payload_hex) {
  ByteVec s = from_hex("41425350 00000000 DEADBEEF");
  testing::put_be32(s, 4, declared);
  const ByteVec payload = from_hex(payload_hex);
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

std::string repeated(std::string_view hex_byte, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += hex_byte;
  return "=" + s;
}

TEST(AbspackDecode, Tokens) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  };
  const Case cases[] = {
      {"literal run", abspack_stream(3, "03 414243"), std::nullopt, "=414243"},
      {"no-operation bytes between runs", abspack_stream(3, "00 01 41 00 00 02 4243"), std::nullopt, "=414243"},
      {"0xFF writes one copy", abspack_stream(2, "FF 41 FF 42"), std::nullopt, "=4142"},
      {"0x80 writes 128 copies", abspack_stream(128, "80 5A"), std::nullopt, repeated("5A", 128)},
      {"runs and repeats mixed", abspack_stream(6, "02 0102 FD 07 01 09"), std::nullopt, "=010207070709"},
      // Declared 0: no token is read, not even the damaged run.
      {"declared 0, damaged payload", abspack_stream(0, "7F 01"), std::nullopt, "="},
      {"declared 0, header alone", abspack_stream(0, ""), std::nullopt, "="},
      {"declared 0, limit 0", abspack_stream(0, "7F"), 0, "="},
      // The target is reached: what follows is never looked at.
      {"bytes after the complete output", abspack_stream(2, "02 4142 7F 00"), std::nullopt, "=4142"},
      {"run that crosses the target is cut", abspack_stream(2, "04 41424344"), std::nullopt, "=4142"},
      {"repeat that crosses the target is cut", abspack_stream(3, "80 11 7F"), std::nullopt, "=111111"},
      {"limit equal to the declared length", abspack_stream(2, "02 4142"), 2, "=4142"},
      // A run's count is checked against the payload before it is copied,
      // even when the bytes it would copy first fill the output.
      {"run past the payload, output full before it", abspack_stream(2, "05 41424344"), std::nullopt,
       "CorruptInput { offset: 1, detail: \"literal run exceeds payload boundary\" }"},
      {"run past the payload after a repeat", abspack_stream(9, "FE 33 03 4142"), std::nullopt,
       "CorruptInput { offset: 3, detail: \"literal run exceeds payload boundary\" }"},
      {"repeat byte missing", abspack_stream(4, "02 4142 80"), std::nullopt,
       "CorruptInput { offset: 4, detail: \"unexpected end of payload in RLE run\" }"},
      {"payload ends short of the declared length", abspack_stream(5, "02 4142"), std::nullopt,
       "CorruptInput { offset: 3, detail: \"ABSPack stream ended before the declared length\" }"},
      {"no-operation bytes only", abspack_stream(1, "00 00 00"), std::nullopt,
       "CorruptInput { offset: 3, detail: \"ABSPack stream ended before the declared length\" }"},
      {"declared 1, header alone", abspack_stream(1, ""), std::nullopt,
       "CorruptInput { offset: 0, detail: \"ABSPack stream ended before the declared length\" }"},
      {"limit below the declared length", abspack_stream(4, "04 41424344"), 3,
       "OutputTooLarge { unpacked: 4, limit: 3 }"},
      {"11 bytes", from_hex("41425350 00000001 000000"), std::nullopt, "HeaderTooShort { need: 12, got: 11 }"},
      {"other magic", from_hex("41425351 00000001 00000001 FF41"), std::nullopt, "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_abspack(c.input, c.limit)), c.expected) << c.name;
}

// The version's two depacks and the named format reach the decoder with
// the limit each is given.
TEST(AbspackDecode, ThroughTheVersion) {
  const ByteVec in = abspack_stream(5, "02 4142 FD 43");
  const PackerVersion* v = lookup_packer_version("abspack")->version;
  EXPECT_EQ(text(v->depack(in)), "=4142434343");
  EXPECT_EQ(text(v->depack_limited(in, 5)), "=4142434343");
  EXPECT_EQ(text(v->depack_limited(in, 4)), "OutputTooLarge { unpacked: 5, limit: 4 }");
  EXPECT_EQ(text(unpack_with_format(in, "abspack", UnpackSettings{})), "=4142434343");
  EXPECT_EQ(text(unpack_with_format(in, "abspack", UnpackSettings{4, {}, false})),
            "OutputTooLarge { unpacked: 5, limit: 4 }");
  // Found without a format, too.
  EXPECT_EQ(text(unpack_with_format(in, std::nullopt, UnpackSettings{})), "=4142434343");
}

// `count` bytes in which no three in a row are equal: 0 1 0 1 ... 2 3 2 3
// ..., the pair changing every 16 bytes.
ByteVec abspack_no_triples(std::size_t count) {
  ByteVec s;
  for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<std::uint8_t>(i / 16 * 2 + i % 2));
  return s;
}

std::string abspack_hex(const ByteVec& bytes) {
  std::string s;
  for (const std::uint8_t b : bytes) s += fmt::format("{:02X}", b);
  return s;
}

ByteVec abspack_cat(std::initializer_list<ByteVec> parts) {
  ByteVec s;
  for (const ByteVec& p : parts) s.insert(s.end(), p.begin(), p.end());
  return s;
}

TEST(AbspackPack, Records) {
  const ByteVec lit300 = abspack_no_triples(300);
  const ByteVec lit127(lit300.begin(), lit300.begin() + 127);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string body;  // the records after the 12-byte header
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"one byte", {0x41}, "0141"},
      {"two equal bytes: a literal record", {0x41, 0x41}, "024141"},
      {"three equal bytes: a repeat record", {0x41, 0x41, 0x41}, "FD41"},
      {"200 equal: 127 + 73", ByteVec(200, 0x41), "8141B741"},
      {"300 without triples: 127, 127, 46",
       lit300,
       "7F" + abspack_hex(ByteVec(lit300.begin(), lit300.begin() + 127)) + "7F" +
           abspack_hex(ByteVec(lit300.begin() + 127, lit300.begin() + 254)) + "2E" +
           abspack_hex(ByteVec(lit300.begin() + 254, lit300.end()))},
      {"x y y y: literal x, repeat 3", {0x78, 0x79, 0x79, 0x79}, "0178FD79"},
      // What a repeat leaves: one byte, two equal bytes, or a new repeat.
      {"128 equal", ByteVec(128, 0x41), "81410141"},
      {"129 equal", ByteVec(129, 0x41), "8141024141"},
      {"130 equal", ByteVec(130, 0x41), "8141FD41"},
      // A literal stops only where three equal bytes begin; a pair rides
      // along, at the start, inside or at the end.
      {"a triple inside literals", {1, 2, 3, 3, 3, 4}, "020102FD030104"},
      {"a pair, then a triple", {1, 1, 2, 2, 2}, "020101FD02"},
      {"a pair at the end", {1, 2, 2}, "03010202"},
      {"a pair inside", {1, 2, 2, 3}, "0401020203"},
      {"127 literals, then a triple",
       abspack_cat({lit127, {9, 9, 9}}), "7F" + abspack_hex(lit127) + "FD09"},
      {"128 literals: the last one alone", abspack_cat({lit127, {9}}), "7F" + abspack_hex(lit127) + "0109"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_abspack(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    const ByteVec body = from_hex(c.body);
    ByteVec header = from_hex("41425350 00000000 00000000");
    testing::put_be32(header, 4, static_cast<std::uint32_t>(c.input.size()));
    testing::put_be32(header, 8, static_cast<std::uint32_t>(body.size()));
    EXPECT_EQ(abspack_hex(*packed), abspack_hex(header) + c.body) << c.name;
    EXPECT_EQ(depack_abspack(*packed), PackResult<ByteVec>(c.input)) << c.name;
  }
}

// Through the registry by name, and found again without one: the corpus
// text, zeros, random bytes, one byte and nothing at all.
TEST(AbspackPack, RoundTrips) {
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  std::mt19937 rng(30);
  ByteVec noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  // Short runs of every length among the noise: 1 to 300 bytes each.
  ByteVec runs;
  for (std::size_t n = 1; n <= 300; ++n) runs.insert(runs.end(), n, static_cast<std::uint8_t>(rng()));
  struct Case {
    std::string_view name;
    ByteVec input;
    std::size_t most;  // the largest container that the input may give
  };
  const Case cases[] = {
      {"test_C1.raw", text_c1, text_c1.size() + text_c1.size() / 127 + 13},
      {"64 KiB of zeros", ByteVec(65536, 0), 12 + 2 * (65536 / 127 + 1)},
      {"random bytes", noise, noise.size() + noise.size() / 127 + 13},
      {"runs of 1 to 300", runs, runs.size()},
      {"one byte", {0x5A}, 14},
      {"empty", {}, 12},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip("abspack", c.input, c.input);
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_TRUE(r.same) << c.name;
    EXPECT_LE(r.packed.size(), c.most) << c.name;
    if (c.input.empty()) continue;
    EXPECT_EQ(unpack_with_format(r.packed, std::nullopt, UnpackSettings{}), PackResult<ByteVec>(c.input)) << c.name;
  }
}

// The version's settings are checked before the packer runs, then reach it.
TEST(AbspackPack, ThroughTheVersion) {
  const PackerVersion* v = lookup_packer_version("abspack")->version;
  const ByteVec in(50, 7);
  EXPECT_EQ(text(v->pack_with_settings(in, PackSettings{99, PackOptions{}, false})),
            "OutputTooLarge { unpacked: 100, limit: 99 }");
  EXPECT_EQ(v->pack_with_settings(in, PackSettings{100, PackOptions{}, false}), pack_abspack(in));
  EXPECT_EQ(v->pack(in, PackSettings{}), pack_abspack(in));
}

}  // namespace
}  // namespace vq::pack
