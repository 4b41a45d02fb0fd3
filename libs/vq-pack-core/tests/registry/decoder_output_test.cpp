/*
 * Pins down how the decoder output buffer grows and how it refuses to pass its limit. Creation
 * checks the expected length, then pushes and extends append until the limit, and a refused append
 * must leave the contents as they were. Capacities are compared for equality, so a change of the
 * growth rule, even a harmless one, fails here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vq/pack/decoder_output.hpp"

namespace vq::pack {
namespace {

using pack_errors::OutputTooLarge;

TEST(DecoderOutput, NewChecksTheExpectedLengthAgainstTheLimit) {
  auto refused = decoder_output_new(10, 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PackError(OutputTooLarge{10, 9}));

  auto empty = decoder_output_new(0, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(empty->capacity(), 0u);

  // A known length is reserved exactly, without the minimum of 64 that growth from empty starts
  // with.
  auto exact = decoder_output_new(40, 100);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->capacity(), 40u);
  EXPECT_EQ(exact->size(), 0u);
}

// For a limit of 100 the first push reserves 64, and the 65th would double that to 128 but is held
// to 100.
TEST(DecoderOutput, SingleBytePushesGrowByDoublingFromSixtyFourUpToTheLimit) {
  struct Case {
    std::uint64_t limit;
    std::vector<std::size_t> capacities;  // distinct capacities seen while filling to the limit
  };
  const Case cases[] = {
      {100, {64, 100}},
      {10, {10}},  // reaches the limit on its first push, never 64
      {300, {64, 128, 256, 300}},
      {64, {64}},
  };
  for (const Case& c : cases) {
    auto out = decoder_output_new(0, c.limit);
    ASSERT_TRUE(out);
    std::vector<std::size_t> seen;
    for (std::uint64_t i = 0; i < c.limit; ++i) {
      ASSERT_TRUE(decoder_output_push(*out, static_cast<std::uint8_t>(i))) << "limit " << c.limit << " push " << i;
      if (seen.empty() || seen.back() != out->capacity()) seen.push_back(out->capacity());
      ASSERT_LE(out->capacity(), c.limit);
    }
    EXPECT_EQ(seen, c.capacities) << "limit " << c.limit;
    // The error gives the size that would have been reached, one above the limit, and the checks
    // after it show that the byte was not stored.
    auto over = decoder_output_push(*out, 0xEE);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), PackError(OutputTooLarge{c.limit + 1, c.limit}));
    EXPECT_EQ(out->size(), c.limit);
    EXPECT_EQ(out->bytes().back(), static_cast<std::uint8_t>(c.limit - 1));
  }
}

TEST(DecoderOutput, ExtendAppendsAllOrNothing) {
  auto out = decoder_output_new(0, 100);
  ASSERT_TRUE(out);
  const std::vector<std::uint8_t> run(98, 0x41);
  ASSERT_TRUE(decoder_output_extend(*out, run));
  const std::vector<std::uint8_t> five{1, 2, 3, 4, 5};
  // 98 + 5 = 103 exceeds 100, so none of the five go in, although two would fit; those two are
  // then accepted on their own.
  auto over = decoder_output_extend(*out, five);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), PackError(OutputTooLarge{103, 100}));
  EXPECT_EQ(out->size(), 98u);
  ASSERT_TRUE(decoder_output_extend(*out, std::span(five).first(2)));
  EXPECT_EQ(out->size(), 100u);
  EXPECT_EQ(out->capacity(), 100u);
  // An empty run succeeds even with the buffer full.
  EXPECT_TRUE(decoder_output_extend(*out, {}));
}

TEST(DecoderOutput, ExtendGrowthFollowsTheSameRule) {
  struct Case {
    std::uint64_t limit;
    std::size_t first, second;  // lengths appended one after the other
    std::size_t cap_after_first, cap_after_second;
  };
  const Case cases[] = {
      {1000, 3, 2, 64, 64},
      {1000, 70, 1, 70, 140},     // twice the capacity beats the new length
      {1000, 70, 200, 70, 270},   // the new length beats twice the capacity
      {150, 70, 80, 70, 150},     // lowered to the limit
      {40, 3, 2, 40, 40},
  };
  for (const Case& c : cases) {
    auto out = decoder_output_new(0, c.limit);
    ASSERT_TRUE(out);
    ASSERT_TRUE(decoder_output_extend(*out, std::vector<std::uint8_t>(c.first, 1)));
    EXPECT_EQ(out->capacity(), c.cap_after_first) << c.limit << "/" << c.first;
    ASSERT_TRUE(decoder_output_extend(*out, std::vector<std::uint8_t>(c.second, 2)));
    EXPECT_EQ(out->capacity(), c.cap_after_second) << c.limit << "/" << c.first << "+" << c.second;
  }
}

TEST(DecoderOutput, ExtendCopiesARunOfItsOwnBytesAcrossAReallocation) {
  auto out = decoder_output_new(0, 1000);
  ASSERT_TRUE(out);
  for (std::uint8_t b : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}}) ASSERT_TRUE(decoder_output_push(*out, b));
  // Fill to capacity so that the copy forces the storage to move.
  while (out->size() < out->capacity()) ASSERT_TRUE(decoder_output_push(*out, 9));
  const std::size_t before = out->size();
  // The source is a view of the buffer's own storage, which has to grow from 64 for this append.
  // Releasing the old storage before the run is copied would read freed memory.
  ASSERT_TRUE(decoder_output_extend(*out, out->bytes().first(4)));
  ASSERT_EQ(out->size(), before + 4);
  const std::vector<std::uint8_t> tail(out->bytes().end() - 4, out->bytes().end());
  EXPECT_EQ(tail, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(DecoderOutput, AFailedReservationIsAnErrorNotAnAbort) {
  // More than the address space holds, yet within the limit.
  auto out = decoder_output_new(UINT64_MAX, UINT64_MAX);
  // The length equals the limit, so the limit check passes and the failure comes from the
  // reservation, reported as `PackFailed` rather than `OutputTooLarge`.
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), PackError(pack_errors::PackFailed{"cannot reserve decoder output"}));
}

}  // namespace
}  // namespace vq::pack
