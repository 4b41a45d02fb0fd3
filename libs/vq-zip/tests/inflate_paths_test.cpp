// The table-driven decoder against the bit-by-bit one: on real streams, on
// every kind of damage to them and on random bytes, both must give the same
// bytes, or fail with the same error after appending the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inflate_bitwise.hpp"
#include "oracle_support.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"
#include "vq/zip/inflate.hpp"

namespace vq::zip {
namespace {

using Bytes = std::vector<std::uint8_t>;

void expect_same(std::span<const std::uint8_t> stream, std::uint64_t limit, const std::string& what) {
  Bytes fast_out = {'p', 'r', 'e'};
  Bytes bit_out = fast_out;
  const auto fast = inflate_into(stream, fast_out, limit);
  const auto bitwise = inflate_into_bitwise(stream, bit_out, limit);
  ASSERT_EQ(fast.has_value(), bitwise.has_value()) << what;
  if (!fast) {
    ASSERT_EQ(fast.error(), bitwise.error()) << what << ": " << fast.error().message();
  }
  ASSERT_TRUE(fast_out == bit_out) << what << ": the two paths appended different bytes";
}

TEST(InflatePaths, AgreeOnDamagedRealStreams) {
  VQ_REQUIRE_TOOL("gzip");
  std::vector<Bytes> streams;
  for (const char* file : {"packed/test_C1.raw", "hatari-tests/cpu/int_test.tos"}) {
    VQ_LOAD_CORPUS(plain, file);
    (void)plain;
    for (const char* level : {"-1", "-9"}) {
      const auto gz = ::vq::testing::shell_output(std::string("gzip -n ") + level + " -c " +
                                                  ::vq::testing::shell_quote((::vq::testing::corpus_dir() / file).string()));
      ASSERT_TRUE(gz.has_value()) << file;
      const auto member = testing::parse_gzip(*gz);
      ASSERT_TRUE(member.has_value()) << file;
      streams.emplace_back(member->body.begin(), member->body.end() - 8);
    }
  }
  ASSERT_EQ(streams.size(), 4U);

  std::mt19937 rng(20260101);
  for (std::size_t si = 0; si < streams.size(); ++si) {
    const Bytes& s = streams[si];
    const std::string tag = "stream " + std::to_string(si);
    expect_same(s, ~std::uint64_t{0}, tag);

    // Cut short: every length near both ends, and spread over the middle.
    for (std::size_t n = 0; n < s.size(); n += (n < 64 || n + 64 > s.size()) ? 1 : s.size() / 40 + 1) {
      expect_same(std::span(s).first(n), ~std::uint64_t{0}, tag + " cut at " + std::to_string(n));
    }
    // Flipped bits anywhere, mostly near the start where the code tables are.
    for (int round = 0; round < 60; ++round) {
      Bytes damaged = s;
      const int flips = 1 + static_cast<int>(rng() % 3);
      const std::size_t span = round % 2 == 0 ? std::min<std::size_t>(s.size(), 128) : s.size();
      for (int f = 0; f < flips; ++f) damaged[rng() % span] ^= static_cast<std::uint8_t>(1U << (rng() % 8));
      expect_same(damaged, ~std::uint64_t{0}, tag + " damage round " + std::to_string(round));
    }
    // Limits below, at and above the decoded size.
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{65537}}) {
      expect_same(s, limit, tag + " limit " + std::to_string(limit));
    }
  }
}

TEST(InflatePaths, AgreeOnRandomBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    Bytes b(1 + rng() % 96);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // Steer the first block towards the dynamic type, where the tables are built.
    if (round % 2 == 0) b[0] = static_cast<std::uint8_t>((b[0] & ~6U) | 4U);
    expect_same(b, 1U << 16, "random round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace vq::zip
