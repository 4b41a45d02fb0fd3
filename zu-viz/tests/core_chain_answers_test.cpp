#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "core/insn_start_map.hpp"

namespace zuviz {
namespace {

using Key = InsnStartMemo::ChainKey;
using Answers = InsnStartMemo::ChainAnswers;

// Keys that differ in one field only, states that use the highest bits a key
// may hold, and enough entries to make the table grow several times: every
// answer must come back as stored, and a second store of a key must not
// change it.
TEST(ChainAnswers, KeepsEveryAnswerThroughGrowth) {
  Answers answers;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>, bool> model;
  constexpr std::uint64_t kHighState = (std::uint64_t{1} << 62) - 1;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    const Key key{0x1000 + 2 * (i / 4), 0x9000 + (i % 2), (i % 4 < 2) ? i : kHighState - i};
    const bool answer = (i * 2654435761u >> 7) % 2 == 0;
    answers.insert(key, answer);
    model.emplace(std::tuple{key.at, key.end, key.state}, answer);
  }
  ASSERT_EQ(answers.size(), model.size());
  for (const auto& [k, answer] : model) {
    const auto [at, end, state] = k;
    EXPECT_EQ(answers.find(Key{at, end, state}), std::optional<bool>{answer}) << at;
    answers.insert(Key{at, end, state}, !answer);
    EXPECT_EQ(answers.find(Key{at, end, state}), std::optional<bool>{answer}) << at;
  }
  EXPECT_EQ(answers.size(), model.size());
  // Neighbours of kept keys are not kept.
  EXPECT_EQ(answers.find(Key{0x1000, 0x9002, 0}), std::nullopt);
  EXPECT_EQ(answers.find(Key{0x1001, 0x9000, 0}), std::nullopt);
  EXPECT_EQ(answers.find(Key{0x1000, 0x9000, 4}), std::nullopt);
}

TEST(ChainAnswers, EmptyAndClearedTablesKnowNothing) {
  Answers answers;
  EXPECT_EQ(answers.find(Key{0, 0, 0}), std::nullopt);
  answers.insert(Key{0, 0, 0}, false);
  answers.insert(Key{2, 4, 1}, true);
  EXPECT_EQ(answers.find(Key{0, 0, 0}), std::optional<bool>{false});
  EXPECT_EQ(answers.find(Key{2, 4, 1}), std::optional<bool>{true});
  answers.clear();
  EXPECT_EQ(answers.size(), 0u);
  EXPECT_EQ(answers.find(Key{0, 0, 0}), std::nullopt);
  answers.insert(Key{2, 4, 1}, false);
  EXPECT_EQ(answers.find(Key{2, 4, 1}), std::optional<bool>{false});
}

}  // namespace
}  // namespace zuviz
