// Shrink's packer (its size bounds, round trips through the exact decoder,
// and lhasa reading its stream as an LZH "-lh1-" member), the early end of
// the decoder on a stream too short for its declared length, and the
// library forms of the Shrink and Pro-Pack (E.S.D.) header checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/archive/lha_fixtures.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::text;

ByteVec shrink_random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  ByteVec v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(ShrinkPack, RoundTripsThroughTheExactDecoder) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"corpus text", corpus},
      {"zeros", ByteVec(100000, 0)},
      {"random", shrink_random(50000, 3)},
      {"one byte", from_hex("5A")},
  };
  for (const auto& c : cases) {
    auto packed = pack_shrink(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    ASSERT_GE(packed->size(), 5u) << c.name;
    EXPECT_EQ(*bytes_read_be_u32(*packed, 0), c.input.size()) << c.name;
    EXPECT_EQ(text(depack_shrink_exact(*packed)), text(c.input)) << c.name;
    // The registry's pack and the detection path of the chain agree.
    const auto r = testing::round_trip("shrink", c.input, c.input);
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_TRUE(r.same) << c.name;
    EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(c.input)) << c.name;
  }
  EXPECT_LT(pack_shrink(corpus)->size(), corpus.size() / 2);
}

// `Whole` checks both refusals and packs the largest input (64 MiB, the
// slow row); `Quick` the refusals alone (the optimised test stage runs
// `Whole`, the sanitizer stage `Quick`: cmake/vq.cmake).
class ShrinkPackSweep : public ::testing::TestWithParam<bool> {};

TEST_P(ShrinkPackSweep, InputSizeBounds) {
  const bool pack_the_largest = GetParam();
  const std::string refused = "PackFailed { detail: \"Shrink packing requires 1..=64 MiB of input\" }";
  EXPECT_EQ(text(pack_shrink({})), refused);
  EXPECT_EQ(text(pack_shrink(ByteVec(0x4000001, 0))), refused);
  if (!pack_the_largest) return;
  // The largest input packs, and its container passes the length guard.
  const ByteVec largest(0x4000000, 0);
  auto packed = pack_shrink(largest);
  ASSERT_TRUE(packed) << packed.error().debug();
  EXPECT_TRUE(is_shrink_container(*packed));
  auto back = depack_shrink_exact(*packed);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_TRUE(*back == largest);
}

INSTANTIATE_TEST_SUITE_P(Whole, ShrinkPackSweep, ::testing::Values(true),
                         [](const auto&) { return std::string("refusals_and_the_largest_input"); });
INSTANTIATE_TEST_SUITE_P(Quick, ShrinkPackSweep, ::testing::Values(false),
                         [](const auto&) { return std::string("empty_and_one_past_the_largest_refused"); });

// lhasa, which no one here wrote, extracts the packer's stream framed as a
// level-0 "-lh1-" member and checks its CRC.
TEST(ShrinkPack, LhasaReadsTheStream) {
  VQ_REQUIRE_TOOL("lhasa");
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"corpus text", corpus},
      {"random", shrink_random(20000, 8)},
      {"one byte", from_hex("00")},
  };
  std::size_t checked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto packed = pack_shrink(c.input);
    ASSERT_TRUE(packed) << packed.error().debug();
    const ByteVec stream(packed->begin() + 4, packed->end());
    ByteVec archive = lha_fixture::lha_coded_member("MEMBER.BIN", stream, c.input, "-lh1-");
    archive.push_back(0);  // the archive's end
    const std::filesystem::path dir = tmp / ("case" + std::to_string(checked));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(vq::testing::write_file(dir / "a.lzh", archive));
    ASSERT_TRUE(vq::testing::run_shell("cd " + vq::testing::shell_quote(dir.string()) + " && lhasa xq a.lzh"));
    // lhasa writes the names of old archivers in lower case.
    const auto back = vq::testing::read_file(dir / "member.bin");
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == c.input);
    ++checked;
  }
  EXPECT_EQ(checked, 3u);
}

// A stream far too short for its declared length ends the plain decoder
// as soon as it has read past the input, with the answer a full decode of
// zero bits would have given.
TEST(ShrinkDecode, ShortStreamEndsEarly) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string plain;
    std::string exact;
  } cases[] = {
      {"64 MiB from two bytes", from_hex("04000000 C600"),
       "CorruptInput { offset: 4, detail: \"Shrink LZHUF stream ended before the declared length\" }",
       "CorruptInput { offset: 4, detail: \"Shrink candidate does not consume one complete stream\" }"},
      {"40 bytes from one byte", from_hex("00000028 C6"),
       "CorruptInput { offset: 4, detail: \"Shrink LZHUF stream ended before the declared length\" }",
       "CorruptInput { offset: 4, detail: \"Shrink candidate does not consume one complete stream\" }"},
      {"one byte from its nine bits", from_hex("00000001 C600"), "=00", "=00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(depack_shrink(c.input)), c.plain) << c.name;
    EXPECT_EQ(text(depack_shrink_exact(c.input)), c.exact) << c.name;
  }
  // Through the named format, the 64 MiB declaration meets the same end.
  EXPECT_EQ(text(unpack_with_format(cases[0].input, "shrink", UnpackSettings{})), cases[0].plain);
}

TEST(ShrinkAndProPack, LibraryFormsOfTheHeaderChecks) {
  const struct {
    std::string_view name;
    ByteVec input;
    bool container;
  } shrink_cases[] = {
      {"length and one coded byte", from_hex("00000010 AA"), false},
      {"two coded bytes", from_hex("00000010 AABB"), true},
      {"the 64 MiB guard", from_hex("04000000 AABB"), true},
      {"past the guard", from_hex("04000001 AABB"), false},
      {"zero length", from_hex("00000000 AABB"), false},
      {"four bytes", from_hex("00000010"), false},
  };
  for (const auto& c : shrink_cases) EXPECT_EQ(is_shrink_container(c.input), c.container) << c.name;

  using Probe = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    std::string_view name;
    ByteVec input;
    Probe probe;
  } esd_cases[] = {
      {"the documented byte", from_hex("FFFFFFFF 00000004 02820000"), Probe{{4, 1}}},
      {"2 GiB declared", from_hex("80000000 00000004 02820000"), Probe{{4, 0x80000000}}},
      {"first field 00000001", from_hex("00000001 00000004 02820000"), std::nullopt},
      {"one byte over", from_hex("FFFFFFFF 00000004 02820000 00"), std::nullopt},
      {"zero packed length", from_hex("FFFFFFFF 00000000"), std::nullopt},
      {"seven bytes", from_hex("FFFFFFFF 000000"), std::nullopt},
  };
  for (const auto& c : esd_cases) {
    EXPECT_EQ(probe_propack_esd(c.input), c.probe) << c.name;
    // The probe and the detect rule agree.
    EXPECT_EQ(detect_propack_esd(c.input).size(), c.probe ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace vq::pack
