// The candidate loops beside the code-likelihood judge, the next-match steps
// the collections are built on, and the names of STOS comment targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "classify/candidate_scans.hpp"
#include "input/candidate_steps.hpp"

namespace zuviz {
namespace {

using Addresses = std::vector<std::uint32_t>;

// Every next-match answer of a step until it reports none.
template <typename Step>
Addresses drain(const Addresses& sequence, Step&& step) {
  Addresses out;
  // The position is handed over as a variable, so the step must advance it itself; a step that
  // answered without moving on would keep the loop running forever.
  auto pos = sequence.begin();
  while (const std::optional<std::uint32_t> a = step(pos, sequence.end())) out.push_back(*a);
  return out;
}

TEST(NextUnclaimedInRange, HalfOpenRangeLessClaimed) {
  const Addresses sequence = {0x10, 0x30, 0x20, 0x40, 0x24, 0x08};
  const auto inside = [](std::set<std::uint32_t> claimed) {
    // The set is copied into the inner function because the outer parameter is gone by the time
    // that function is called.
    return [claimed](auto& pos, auto last) { return next_unclaimed_in_range(pos, last, 0x20, 0x40, claimed); };
  };
  // The answers keep the order of the sequence, not of the addresses. The lower bound 0x20 is in
  // and the upper bound 0x40 is out.
  EXPECT_EQ(drain(sequence, inside({})), (Addresses{0x30, 0x20, 0x24}));
  EXPECT_EQ(drain(sequence, inside({0x20, 0x10})), (Addresses{0x30, 0x24}));
  EXPECT_TRUE(drain(sequence, inside({0x20, 0x24, 0x30})).empty());
}

TEST(NextEmptyRoutine, EachOnceInOrderThenNone) {
  const Addresses sequence = {0x100, 0x200, 0x300, 0x400};
  std::vector<std::uint32_t> asked;
  // Stands in for the real test and leaves an entry on the stack each time, so the emptiness check
  // fails if a stack is reused for the next question.
  const auto is_empty = [&](std::uint32_t a, std::vector<std::uint32_t>& stack, std::uint32_t budget) {
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(budget, 16U);
    stack.push_back(a);  // a fresh stack for the next question all the same
    asked.push_back(a);
    return a == 0x200 || a == 0x400;
  };
  auto pos = sequence.begin();
  EXPECT_EQ(next_empty_routine(pos, sequence.end(), is_empty), 0x200U);
  EXPECT_EQ(next_empty_routine(pos, sequence.end(), is_empty), 0x400U);
  EXPECT_EQ(next_empty_routine(pos, sequence.end(), is_empty), std::nullopt);
  EXPECT_EQ(next_empty_routine(pos, sequence.end(), is_empty), std::nullopt);
  // Each address was asked about once, and the call made after the end asked nothing more.
  EXPECT_EQ(asked, sequence);
}

TEST(NextUploadRoutine, KnownRoutinesSpendTheTakeCount) {
  const Addresses sequence = {0x10, 0x20, 0x30, 0x40, 0x50};
  // 0x10 is no known routine, so it is passed over without being tested and without using up the
  // count.
  const std::map<std::uint32_t, int> routines = {{0x20, 0}, {0x30, 0}, {0x40, 0}, {0x50, 0}};
  struct Case {
    std::uint32_t take;
    std::set<std::uint32_t> matching;
    std::vector<UploadStep> steps;
    Addresses tested;
  };
  // The count falls for each known routine tested, matching or not: with 2, the routines 0x20 and
  // 0x30 use it up. With 9 the sequence ends first, so the mark stays false, and with 0 nothing is
  // tested at all.
  const Case cases[] = {
      // Runs out on a match: the address and the mark together.
      {2, {0x30}, {{0x30, true}}, {0x20, 0x30}},
      {2, {0x20}, {{0x20, false}, {std::nullopt, true}}, {0x20, 0x30}},
      {9, {0x40, 0x50}, {{0x40, false}, {0x50, false}, {std::nullopt, false}}, {0x20, 0x30, 0x40, 0x50}},
      {0, {0x20}, {{std::nullopt, true}}, {}},
  };
  for (const Case& c : cases) {
    // A local copy, because the count goes down across the calls of one case.
    std::uint32_t take = c.take;
    Addresses tested;
    const auto matches = [&](std::uint32_t a) {
      tested.push_back(a);
      return c.matching.contains(a);
    };
    // The position also lasts through all steps of a case, so each call goes on where the last one
    // ended.
    auto pos = sequence.begin();
    for (const UploadStep& want : c.steps) {
      const UploadStep got = next_upload_routine(pos, sequence.end(), routines, take, matches);
      EXPECT_EQ(got.address, want.address) << c.take;
      EXPECT_EQ(got.take_count_spent, want.take_count_spent) << c.take;
    }
    EXPECT_EQ(tested, c.tested) << c.take;
  }
}

TEST(NextOutsideClaimedSets, FirstInNoneOfTheThree) {
  const AddressSet x{0x10}, y{0x20}, z{0x30};
  const Addresses sequence = {0x10, 0x40, 0x20, 0x30, 0x50, 0x10};
  EXPECT_EQ(drain(sequence, [&](auto& pos, auto last) { return next_outside_claimed_sets(pos, last, x, y, z); }),
            (Addresses{0x40, 0x50}));
}

TEST(ScoreCandidateAddresses, SetThenOrderedThenWindowedKeys) {
  const LikelihoodContext context{};
  Addresses asked;
  const CandidateJudge judge = [&](const LikelihoodContext& c, std::uint32_t a) {
    EXPECT_EQ(&c, &context);
    asked.push_back(a);
  };
  const AddressSet candidates{0x30};
  const std::set<std::uint32_t> ordered = {0x30, 0x10};
  // Only 0x200 lies in the window from 0x200 up to but not including 0x300, so the unspecified
  // order of this map cannot affect the result.
  const std::unordered_map<std::uint32_t, std::string> keyed = {{0x1FF, "below"}, {0x200, "first"}, {0x300, "end"}};
  score_candidate_addresses(candidates, ordered, keyed, 0x200, 0x300, context, judge);
  // 0x30 is judged twice because it is in both sets, and the ordered set gives 0x10 before it.
  EXPECT_EQ(asked, (Addresses{0x30, 0x10, 0x30, 0x200}));

  asked.clear();
  judge_candidates(context, Addresses{0x50, 0x40}, judge);
  EXPECT_EQ(asked, (Addresses{0x50, 0x40}));
}

// The real judge claims what it calls data through the loop: a C string
// named in the escape-string sets is data, and the same loop over no
// candidates claims nothing.
TEST(ScoreCandidateAddresses, RealJudgeClaimsNamedData) {
  constexpr std::uint32_t kText = 0x1000;
  const std::vector<std::uint8_t> image = {'H', 'e', 'l', 'l', 'o', '!', 0, 0, 0x4E, 0x75};
  const AddressSet strings{kText};
  const DisOptions options;
  AddressSet named_data, overrides;
  LikelihoodContext context{};
  context.text_base = kText;
  context.image = image;
  context.text_end = kText + static_cast<std::uint32_t>(image.size());
  // The context keeps pointers to these local sets and options, so they must live as long as it is
  // used.
  context.cstr_symbol_addresses = &strings;
  context.options = &options;
  context.named_data = &named_data;
  context.likelihood_overrides = &overrides;
  // No judge is passed here, so the default one runs. The string is already named, yet without
  // candidates nothing may be claimed.
  score_candidate_addresses(AddressSet{}, {}, std::map<std::uint32_t, int>{}, kText, kText + 10, context);
  EXPECT_TRUE(named_data.empty());
  score_candidate_addresses(AddressSet{}, {kText}, std::map<std::uint32_t, int>{}, kText, kText + 10, context);
  EXPECT_TRUE(named_data.contains(kText));
}

TEST(RefDisplayName, LabelsWithoutCallParenthesesOrTheAddress) {
  // Only a closing "()" at the very end is removed, so "()" becomes empty while "x)" and "a()b"
  // stay whole.
  const std::map<std::uint32_t, std::string> labels = {
      {0x100, "draw()"}, {0x104, "()"}, {0x108, "init"}, {0x10C, "x)"}, {0x110, "a()b"}};
  struct Case {
    std::uint32_t address;
    const char* name;
  };
  // An address without a label is shown in hexadecimal, padded to six digits: 0x1A2C4 becomes
  // $01A2C4, while eight digits are not cut.
  const Case cases[] = {
      {0x100, "draw"}, {0x104, ""},       {0x108, "init"},         {0x10C, "x)"},
      {0x110, "a()b"}, {0x1A2C4, "$01A2C4"}, {0x12345678, "$12345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(ref_display_name(labels, StosReference{c.address}), c.name) << c.address;
}

}  // namespace
}  // namespace zuviz
