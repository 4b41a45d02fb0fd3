#include "vq/pack/packers/copylock.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::from_hex;
using testing::text;

TEST(CopylockDecode, ContainersAndTheirFaults) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      // Bit 7 of the one stream byte picks the root's second leaf, bit 6 the
      // first: B then A, turned round.
      {"two leaves", from_hex("00000004 F041F042 00000001 00000002 80"), "=4142"},
      {"one symbol of several", from_hex("00000004 F041F042 00000001 00000001 80"), "=42"},
      // A, then a run of 5 from the node behind the root's link.
      {"run", from_hex("00000008 F0410002F100F005 00000001 00000006 58"), "=414141414141"},
      {"run past U", from_hex("00000008 F0410002F100F005 00000001 00000003 58"),
       "OutputTooLarge { unpacked: 6, limit: 3 }"},
      {"one-entry tree", from_hex("00000002 F041 00000001 00000001 80"),
       "CorruptInput { offset: 2, detail: \"Copylock tree walk ran past the serialised tree\" }"},
      {"marker first", from_hex("00000004 F100F003 00000001 00000005 40"),
       "CorruptInput { offset: 0, detail: \"Copylock run marker with no preceding literal\" }"},
      {"marker, then leaf 0", from_hex("00000004 F100F000 00000001 00000005 40"),
       "CorruptInput { offset: 0, detail: \"Copylock run count of zero would not advance the stream\" }"},
      // A second marker as the count is a count of 0.
      {"marker, then marker", from_hex("00000004 F041F100 00000001 00000005 C0"),
       "CorruptInput { offset: 0, detail: \"Copylock run count of zero would not advance the stream\" }"},
      {"leaf past the alphabet", from_hex("00000004 F041F101 00000001 00000005 40"),
       "CorruptInput { offset: 0, detail: \"Copylock leaf outside the 257-symbol alphabet\" }"},
      {"stream runs dry", from_hex("00000004 F041F042 00000001 00000009 80"),
       "CorruptInput { offset: 0, detail: \"Copylock bitstream exhausted mid-symbol\" }"},
      {"11 bytes", from_hex("00000004 F041F042 000000"),
       "CorruptInput { offset: 0, detail: \"Copylock container too short for the 12-byte header\" }"},
      {"tree length 0", from_hex("00000000 00000001 00000001 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length is not a non-zero whole number of u16 nodes\" }"},
      {"odd tree length", from_hex("00000003 F041F0 00000001 00000001 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length is not a non-zero whole number of u16 nodes\" }"},
      {"tree past the end", from_hex("00000006 F041F042 00000001 00000002 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length overruns the container\" }"},
      {"tree length near 2^32", from_hex("FFFFFFFE F041F042 00000001 00000002 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length overruns the container\" }"},
      {"zero P", from_hex("00000004 F041F042 00000000 00000002 80"),
       "CorruptInput { offset: 8, detail: \"Copylock container declares a zero packed or unpacked length\" }"},
      {"zero U", from_hex("00000004 F041F042 00000001 00000000 80"),
       "CorruptInput { offset: 8, detail: \"Copylock container declares a zero packed or unpacked length\" }"},
      {"extra byte after the stream", from_hex("00000004 F041F042 00000001 00000002 80 00"),
       "CorruptInput { offset: 16, detail: \"Copylock bitstream length does not match the container length\" }"},
      {"stream cut short", from_hex("00000004 F041F042 00000002 00000002 80"),
       "CorruptInput { offset: 16, detail: \"Copylock bitstream length does not match the container length\" }"},
      // Refused before anything is reserved for it.
      {"U of 4 GiB", from_hex("00000004 F041F042 00000001 FFFFFFFF 80"),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_copylock(c.input)), c.expected) << c.name;

  const ByteVec two = from_hex("00000004 F041F042 00000001 00000002 80");
  EXPECT_EQ(text(depack_copylock(two, 2)), "=4142");
  EXPECT_EQ(text(depack_copylock(two, 1)), "OutputTooLarge { unpacked: 2, limit: 1 }");
}

TEST(CopylockProbe, ShapeAndMetadata) {
  // A root whose first entry is a leaf is no candidate for detection, yet
  // a valid container.
  const ByteVec leaf_first = from_hex("00000004 F041F042 00000001 00000002 80");
  const ByteVec link_first = from_hex("00000008 0004F100F002F041 00000001 00000003 60");
  EXPECT_FALSE(probe_copylock(leaf_first));
  EXPECT_EQ(probe_copylock(link_first), (CopylockShape{8, 1, 3}));
  EXPECT_FALSE(probe_copylock(from_hex("00000008 0004F100F002F041 00000001 00000003 60 00")));
  EXPECT_FALSE(probe_copylock(ByteVec(5, 0)));
  EXPECT_EQ(testing::meta_text(identify_copylock(leaf_first)), "1_0 packed 1 unpacked 2 header 16");
  EXPECT_EQ(testing::meta_text(identify_copylock(link_first)), "1_0 packed 1 unpacked 3 header 20");
  EXPECT_EQ(text(depack_copylock(link_first)), "=414141");
  auto m = identify_copylock(link_first);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->family, "copylock");
  EXPECT_EQ(m->codec, "copylock");
  EXPECT_EQ(m->input_len, link_first.size());
  EXPECT_FALSE(m->is_program);
  EXPECT_EQ(identify_copylock(from_hex("00000004 F041F042 00000001 00000002 80 00")).error().debug(),
            "CorruptInput { offset: 16, detail: \"Copylock bitstream length does not match the container length\" }");
}

TEST(CopylockPack, ContainersOfTheOriginalEncoder) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const std::string single =
      "PackFailed { detail: \"original Copylock encoder cannot form a tree for this single-symbol input\" }";
  const Case cases[] = {
      {"AB", bytes("AB"), "=00000004F041F042000000010000000280"},
      // One run of 3: 2 = 00, A = 01, the marker 1; the run form (5 bits
      // against 6) writes 01 1 00.
      {"AAA", bytes("AAA"), "=000000080004F100F002F0410000000100000003" "60"},
      // 255 A, then one: A weighs 2, the marker and the count 254 one each.
      {"256 A", ByteVec(256, 'A'), "=000000080004F041F0FEF10000000001" "00000100" "A4"},
      // Four codes of two bits: the run of 3 costs what three literals cost,
      // so it is written as literals; 8 bits leave an empty last byte.
      {"BAAA", bytes("BAAA"), "=0000000C00040006F002F041F042F1000000000200000004" "0056"},
      {"one byte", bytes("A"), single},
      {"two equal bytes", bytes("AA"), single},
      {"empty", ByteVec{}, "PackFailed { detail: \"Copylock packing requires 1..=64 MiB\" }"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_copylock(c.input);
    EXPECT_EQ(text(packed), c.expected) << c.name;
    if (packed) {
      EXPECT_EQ(depack_copylock(*packed), PackResult<ByteVec>(c.input)) << c.name;
    }
  }
}

TEST(CopylockPack, InputSizeBounds) {
  ByteVec big(0x4000000, 0);
  big[12345] = 1;
  auto packed = pack_copylock(big);
  ASSERT_TRUE(packed) << packed.error().debug();
  auto m = identify_copylock(*packed);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(*m->unpacked_len, 0x4000000u);
  big.push_back(0);
  EXPECT_EQ(text(pack_copylock(big)), "PackFailed { detail: \"Copylock packing requires 1..=64 MiB\" }");
}

TEST(CopylockPack, RoundTrips) {
  std::mt19937 rng(7);
  ByteVec random(100000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  // Runs of every length around the 255 cap and the 3 threshold.
  ByteVec runs;
  for (std::size_t j = 1; j < 600; j += 1 + j / 10) runs.insert(runs.end(), j, static_cast<std::uint8_t>(j));
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  std::vector<Case> cases = {{"zeros and a one", [] {
                                ByteVec z(100000, 0);
                                z.back() = 1;
                                return z;
                              }()},
                             {"random", random},
                             {"runs", runs},
                             {"two bytes", bytes("ab")}};
  std::size_t found = 0;
  for (std::string_view name : {"packed/test_C1.raw", "packed/test_neo.raw"}) {
    auto file = vq::testing::read_file(vq::testing::corpus_dir() / name);
    if (!file) continue;
    ++found;
    cases.push_back({name, std::move(*file)});
  }
  for (const Case& c : cases) {
    auto packed = pack_copylock(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    // Two symbols make a root of two leaves, which detection does not take.
    EXPECT_EQ(probe_copylock(*packed).has_value(), c.input.size() > 2) << c.name;
    auto out = depack_copylock(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
  }
  if (!vq::testing::in_ci() && found == 0) GTEST_SKIP() << "corpus texts missing";
  EXPECT_EQ(found, 2u);
}

}  // namespace
}  // namespace vq::pack
