// The Blax version's operations: its header probe, its depack entries' limit
// gate and the checks of its pack settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/pack/packers/blax.hpp"
#include "vq/pack/registry.hpp"

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::meta_text;
using testing::put_be32;

ByteVec blax_header(std::uint32_t unpacked, std::uint32_t packed, std::size_t len = 12) {
  ByteVec h(len, 0);
  std::copy_n("BLAX", 4, h.begin());
  put_be32(h, 4, unpacked);
  put_be32(h, 8, packed);
  return h;
}

const PackerVersion& blax_version() {
  const auto resolved = lookup_packer_version("blax@blax");
  EXPECT_TRUE(resolved);
  return *resolved->version;
}

TEST(BlaxTest, TheProbeReadsTheHeaderAndReportsABadOneAsCorrupt) {
  ByteVec wrong_tag = blax_header(1, 1);
  wrong_tag[3] = 'Y';
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string identify;
  };
  const std::vector<Case> cases = {
      {"12 bytes, zero lengths", blax_header(0, 0), "1_0 packed 0 unpacked 0 header 12"},
      {"lengths big-endian", blax_header(0x01020304, 0x0A0B0C0D, 20),
       "1_0 packed 168496141 unpacked 16909060 header 12"},
      {"11 bytes", {'B', 'L', 'A', 'X', 0, 0, 0, 0, 0, 0, 0},
       PackError(CorruptInput{0, "Blax stream too short for header"}).debug()},
      {"empty", {}, PackError(CorruptInput{0, "Blax stream too short for header"}).debug()},
      {"wrong tag", wrong_tag, PackError(CorruptInput{0, "Missing Blax magic signature in header"}).debug()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meta_text(identify_blax(c.input)), c.identify) << c.name;
    EXPECT_EQ(meta_text(blax_version().identify(c.input)), c.identify) << c.name;
  }
  const auto m = identify_blax(blax_header(7, 3, 15));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->family, "blax");
  EXPECT_EQ(m->codec, "blax");
  EXPECT_EQ(m->input_len, 15u);
  EXPECT_FALSE(m->is_program);
  EXPECT_EQ(m->packer_metadata, PackerMetadata{});
}

TEST(BlaxTest, VersionAnswers) {
  const PackerVersion& v = blax_version();
  EXPECT_EQ(v.version_id(), "1_0");
  EXPECT_EQ(std::vector<std::string_view>(v.aliases().begin(), v.aliases().end()),
            (std::vector<std::string_view>{"1.0", "1", "blax"}));
}

TEST(BlaxTest, TheEntriesRefuseADeclaredLengthAboveTheLimitBeforeDecoding) {
  const PackerVersion& v = blax_version();
  struct Case {
    std::optional<std::uint64_t> limit;
    std::uint32_t unpacked;
    PackError error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0xFFFFFFFF, OutputTooLarge{0xFFFFFFFF, 0x4000000}},
      {std::nullopt, 0x4000001, OutputTooLarge{0x4000001, 0x4000000}},
      {100, 101, OutputTooLarge{101, 100}},
  };
  for (const Case& c : cases) {
    const UnpackSettings s{c.limit, PackOptions{}, false};
    const ByteVec input = blax_header(c.unpacked, 4, 16);
    EXPECT_EQ(v.depack_explicit(input, s).error(), c.error) << c.unpacked;
    EXPECT_EQ(v.depack_detected(input, s).error(), c.error) << c.unpacked;
  }
  // The probe's own error comes first, whatever the limit.
  EXPECT_EQ(v.depack_explicit(ByteVec{'B', 'L'}, UnpackSettings{0, PackOptions{}, false}).error(),
            PackError(CorruptInput{0, "Blax stream too short for header"}));
}

TEST(BlaxTest, PackSettingsAreCheckedBeforePacking) {
  const PackerVersion& v = blax_version();
  const auto settings = [](std::uint64_t limit, bool optimal) { return PackSettings{limit, PackOptions{}, optimal}; };
  struct Case {
    std::size_t len;
    std::uint64_t limit;
    bool optimal;
    std::optional<PackError> refusal;  // none: the settings reach the packer
  };
  const std::vector<Case> cases = {
      {50, 100, false, std::nullopt},
      {50, 99, false, OutputTooLarge{100, 99}},
      {51, 101, false, OutputTooLarge{102, 101}},
      {51, 102, false, std::nullopt},
      {0, 100, false, std::nullopt},
      {50, 99, true, InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}},
      {50, 100, true, InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}},
  };
  for (const Case& c : cases) {
    const auto r = v.pack_with_settings(ByteVec(c.len, 0x41), settings(c.limit, c.optimal));
    if (c.refusal) {
      EXPECT_EQ(r.error(), *c.refusal) << c.len << " " << c.limit;
    } else {
      EXPECT_TRUE(r || (!r.error().is<OutputTooLarge>() && !r.error().is<InvalidOptions>()))
          << c.len << " " << c.limit << ": " << r.error().debug();
    }
  }
}

}  // namespace
}  // namespace vq::pack
