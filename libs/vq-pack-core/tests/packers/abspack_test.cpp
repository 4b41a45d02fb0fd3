// Absolute Packer: the run-length tokens of its decoder, where it stops at
// the declared length, and how the declared length meets the limit and the
// end of the payload.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vq/pack/packers/header_frames.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "codec_test_support.hpp"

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

}  // namespace
}  // namespace vq::pack
