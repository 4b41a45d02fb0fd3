#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/families/automation.hpp"
#include "vq/pack/families/dbug.hpp"
#include "vq/pack/families/fire.hpp"
#include "vq/pack/families/ice.hpp"
#include "vq/pack/families/jam.hpp"
#include "vq/pack/families/pompey.hpp"
#include "vq/pack/families/sentry.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

struct OptimalPacker {
  const char* format;
  PackOptions options;
  // What the format refuses by its own rules.
  const char* empty_refusal;
  const char* one_byte_refusal;
};

const OptimalPacker kOptimalPackers[] = {
    {"fire@2_01", FireOptions{},
     "PackFailed { detail: \"Fire data pack requires at least two bytes\" }",
     "PackFailed { detail: \"Fire data pack requires at least two bytes\" }"},
    {"ice@2.40", IceOptions{}, nullptr, nullptr},
    {"automation@2.51", AutomationOptions{},
     "PackFailed { detail: \"Automation 2.51 cannot pack an empty input\" }", nullptr},
    {"jam@4_0", JamV40Options{.method = JamMethod::V2}, nullptr, nullptr},
    {"dbug@1_0", DbugOptions{}, nullptr, nullptr},
    {"dbug@2_0", DbugOptions{}, nullptr, nullptr},
    {"sentry@2.20", SentryOptions{}, "PackFailed { detail: \"Sentry data pack does not accept empty input\" }",
     nullptr},
    {"pompey@1_9", PompeyOptions{}, nullptr, nullptr},
};

constexpr std::size_t kOptimalInputCap = std::size_t{16} << 20;

ByteVec random_bytes(std::size_t n) {
  std::mt19937 rng(11);
  ByteVec out(n);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// One packer per case: an optimal parse under the sanitizers takes minutes,
// and the test shards can share out only whole cases.
class OptimalPackers : public ::testing::TestWithParam<OptimalPacker> {};

std::string optimal_packer_name(const ::testing::TestParamInfo<OptimalPacker>& info) {
  std::string name = info.param.format;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EachFormat, OptimalPackers, ::testing::ValuesIn(kOptimalPackers), optimal_packer_name);

// With the optimal flag every packer writes a stream that unpacks to its
// input: the corpus picture, zeros, random bytes (few enough that literal
// runs stay within what the formats can count), one byte and none; the
// corpus text follows below.
TEST_P(OptimalPackers, RoundTrip) {
  VQ_LOAD_CORPUS(picture, "packed/test_neo.raw");
  struct Input {
    const char* name;
    ByteVec bytes;
  };
  const Input inputs[] = {
      {"test_neo.raw", picture}, {"zeros", ByteVec(8000, 0)},
      {"random", random_bytes(1000)}, {"one byte", {0x41}}, {"empty", {}},
  };
  const OptimalPacker& p = GetParam();
  for (const Input& in : inputs) {
    const auto r = testing::round_trip(p.format, in.bytes, in.bytes, PackSettings{std::nullopt, p.options, true});
    const char* refusal = in.bytes.empty() ? p.empty_refusal : in.bytes.size() == 1 ? p.one_byte_refusal : nullptr;
    if (refusal != nullptr) {
      EXPECT_EQ(r.error, refusal) << p.format << " " << in.name;
      continue;
    }
    EXPECT_EQ(r.error, "") << p.format << " " << in.name;
    EXPECT_TRUE(r.same) << p.format << " " << in.name;
    if (in.bytes.size() > 5000) {
      EXPECT_LT(r.packed.size(), in.bytes.size() / 2) << p.format << " " << in.name;
    }
  }
}

// The corpus text round-trips too, and no optimal stream of it is longer
// than the greedy one. The D-Bug, Sentry and Pompey tests round-trip the
// text through both parsers already.
TEST_P(OptimalPackers, CorpusTextRoundTripsNoLongerThanGreedy) {
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  const OptimalPacker& p = GetParam();
  const std::string_view format = p.format;
  if (format.starts_with("dbug") || format.starts_with("sentry") || format.starts_with("pompey")) return;
  const auto greedy = pack_with_format(p.format, text, PackSettings{std::nullopt, p.options, false});
  const auto r = testing::round_trip(p.format, text, text, PackSettings{std::nullopt, p.options, true});
  ASSERT_TRUE(greedy) << p.format;
  ASSERT_EQ(r.error, "") << p.format;
  EXPECT_TRUE(r.same) << p.format;
  EXPECT_LE(r.packed.size(), greedy->size()) << p.format;
}

// Above the cap every optimal packer refuses before it allocates a parse,
// one byte beyond it as much as far beyond.
TEST_P(OptimalPackers, InputAboveTheCapIsRefused) {
  const ByteVec big(kOptimalInputCap + 1, 0x41);
  const OptimalPacker& p = GetParam();
  const auto r = pack_with_format(p.format, big, PackSettings{std::nullopt, p.options, true});
  ASSERT_FALSE(r) << p.format;
  const std::string text = r.error().debug();
  EXPECT_TRUE(text.starts_with("PackFailed") && text.ends_with("optimal parse takes inputs of at most 16 MiB\" }"))
      << p.format << ": " << text;
}

}  // namespace
}  // namespace vq::pack
