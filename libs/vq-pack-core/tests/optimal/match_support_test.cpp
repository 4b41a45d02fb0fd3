#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "optimal/match_support.hpp"
#include "packers/atomik/tables.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kUnset = ~std::uint64_t{0};

std::uint64_t brute_argmin(const std::vector<std::uint64_t>& costs, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t best = lo;
  for (std::uint64_t i = lo; i <= hi; ++i) {
    if (costs[i] <= costs[best]) best = i;
  }
  return best;
}

TEST(MinCostTable, Levels) {
  struct Case {
    std::uint64_t n;
    std::uint64_t widest;
    unsigned levels;
  };
  // A table for queries of at most `widest` entries keeps the levels those
  // need and no more.
  const Case cases[] = {{0, kUnset, 1}, {1, kUnset, 1}, {2, kUnset, 2}, {3, kUnset, 2},  {4, kUnset, 3},
                        {7, kUnset, 3}, {8, kUnset, 4}, {1025, kUnset, 11}, {1025, 255, 8}, {1025, 256, 9},
                        {1025, 1, 1},   {3, 255, 2}};
  for (const Case& c : cases) {
    const MinCostTable t = min_cost_table_new(c.n, c.widest);
    EXPECT_EQ(t.levels, c.levels) << c.n << " " << c.widest;
    EXPECT_EQ(t.costs, std::vector<std::uint64_t>(c.n, kUnset)) << c.n;
    EXPECT_EQ(t.index.size(), c.levels * c.n) << c.n;
  }
}

TEST(MinCostTable, EdgeCases) {
  // One entry: one level, and the query answers it.
  MinCostTable one = min_cost_table_new(1);
  min_cost_table_set(one, 0, 42);
  EXPECT_EQ(min_cost_table_argmin(one, 0, 0), 0u);

  // Equal least costs: the higher position.
  MinCostTable equal = min_cost_table_new(6);
  for (const auto& [i, c] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {5, 9}, {4, 3}, {3, 7}, {2, 3}, {1, 3}, {0, 8}}) {
    min_cost_table_set(equal, i, c);
  }
  EXPECT_EQ(min_cost_table_argmin(equal, 0, 5), 4u);
  EXPECT_EQ(min_cost_table_argmin(equal, 0, 3), 2u);
  EXPECT_EQ(min_cost_table_argmin(equal, 1, 2), 2u);
  EXPECT_EQ(min_cost_table_argmin(equal, 5, 5), 5u);

  // An entry never set loses against a set one.
  MinCostTable gap = min_cost_table_new(3);
  min_cost_table_set(gap, 1, 5);
  EXPECT_EQ(min_cost_table_argmin(gap, 1, 2), 1u);
  EXPECT_EQ(gap.costs[2], kUnset);

  // A cheaper entry outside the range is never answered, even when set
  // before the entries of the range.
  MinCostTable order = min_cost_table_new(3);
  min_cost_table_set(order, 0, 1);
  min_cost_table_set(order, 1, 5);
  EXPECT_EQ(min_cost_table_argmin(order, 1, 2), 1u);
}

// Filled from the back as the parse fills it: after each entry, every range
// of set entries answers the highest position of least cost, in a table of
// every level and in one made for queries of at most 5 or 9 entries.
TEST(MinCostTable, MatchesBruteForce) {
  std::mt19937_64 rng(132);
  for (const std::uint64_t widest : {kUnset, std::uint64_t{5}, std::uint64_t{9}}) {
    for (std::uint64_t n = 1; n <= 70; ++n) {
      MinCostTable t = min_cost_table_new(n, widest);
      std::vector<std::uint64_t> costs(n, kUnset);
      for (std::uint64_t p = n; p-- > 0;) {
        costs[p] = rng() % (n % 3 == 0 ? 3 : 50);
        min_cost_table_set(t, p, costs[p]);
        for (std::uint64_t lo = p; lo < n; ++lo) {
          for (std::uint64_t hi = lo; hi < n && hi - lo < widest; ++hi) {
            ASSERT_EQ(min_cost_table_argmin(t, lo, hi), brute_argmin(costs, lo, hi))
                << n << " " << lo << " " << hi << " " << widest;
          }
        }
      }
    }
  }
}

// A query wider than the table was made for stops the program instead of
// reading a level the table does not have.
TEST(MinCostTableDeathTest, WiderQueryThanMadeForStops) {
  MinCostTable t = min_cost_table_new(40, 8);
  for (std::uint64_t p = 40; p-- > 0;) min_cost_table_set(t, p, p % 7);
  EXPECT_EQ(min_cost_table_argmin(t, 3, 17), brute_argmin(t.costs, 3, 17));
  EXPECT_DEATH(min_cost_table_argmin(t, 3, 18), "");
}

TEST(PairChains, Cases) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::vector<std::int32_t> chains;
  };
  const Case cases[] = {
      {{}, {}},
      {{0x41}, {-1}},
      {{0x41, 0x42, 0x41, 0x42}, {2, -1, -1, -1}},
      {{7, 7, 7, 7, 7}, {1, 2, 3, -1, -1}},
      {{1, 2, 3, 1, 2, 3, 1, 2}, {3, 4, 5, 6, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_pair_chains(c.data), c.chains) << c.data.size();
}

// The next later position with the same two bytes, by brute force, and the
// same answer as the Atomik coders' pair index gives.
TEST(PairChains, MatchBruteForceAndThePairIndex) {
  std::mt19937_64 rng(2);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint8_t> data(1 + rng() % 400);
    const unsigned alphabet = round % 2 == 0 ? 3 : 256;
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng() % alphabet);
    const auto chains = build_pair_chains(data);
    ASSERT_EQ(chains.size(), data.size());
    const PairIndex index(data);
    for (std::size_t x = 0; x < data.size(); ++x) {
      std::int32_t expected = -1;
      for (std::size_t y = x + 1; x + 1 < data.size() && y + 1 < data.size(); ++y) {
        if (data[y] == data[x] && data[y + 1] == data[x + 1]) {
          expected = static_cast<std::int32_t>(y);
          break;
        }
      }
      ASSERT_EQ(chains[x], expected) << round << " " << x;
      if (x + 1 < data.size()) {
        const auto later = index.after(data, x);
        // The index also keys the last position, pairing it with a zero.
        const bool later_pair = !later.empty() && later.front() + 1 < data.size();
        ASSERT_EQ(later_pair ? static_cast<std::int32_t>(later.front()) : -1, expected) << round << " " << x;
      }
    }
  }
}

TEST(PairChains, InputBelowTwoGibibytes) {
  EXPECT_TRUE(check_pair_chain_input(kPairChainInputLimit - 1, "Atomik"));
  const auto refused = check_pair_chain_input(kPairChainInputLimit, "Atomik");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            PackError(pack_errors::PackFailed{"Atomik input of 2 GiB or more exceeds the 31-bit positions of its match finder"}));
}

std::uint64_t brute_match_length(const std::vector<std::uint8_t>& d, std::uint64_t a, std::uint64_t b,
                                 std::uint64_t max) {
  std::uint64_t n = 0;
  while (n < max && d[a + n] == d[b + n]) ++n;
  return n;
}

TEST(MatchLength, EdgeCases) {
  const std::vector<std::uint8_t> run(100, 0x41);
  EXPECT_EQ(match_length_at(run, 0, 1, 0), 0u);
  EXPECT_EQ(match_length_at(run, 0, 1, 99), 99u);  // the run length minus one
  EXPECT_EQ(match_length_at(run, 0, 1, 40), 40u);  // capped
  EXPECT_EQ(match_length_at(run, 3, 3, 97), 97u);
  const std::vector<std::uint8_t> text{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'X', 'c'};
  EXPECT_EQ(match_length_at(text, 0, 3, 7), 5u);
  EXPECT_EQ(match_length_at(text, 0, 8, 2), 0u);
  EXPECT_EQ(period_match_length(text, 0, 3, 10), 8u);
  EXPECT_EQ(period_match_length(text, 0, 3, 3), 3u);  // the period reaches the cap
  EXPECT_EQ(period_match_length(text, 0, 5, 4), 4u);
}

// A single difference at every distance from the start, across the 32- and
// 8-byte steps, with overlapping and apart ranges.
TEST(MatchLength, MatchesBruteForce) {
  for (std::uint64_t gap : {1u, 3u, 8u, 31u, 32u, 33u, 100u}) {
    for (std::uint64_t diff_at = 0; diff_at < 90; ++diff_at) {
      std::vector<std::uint8_t> data(300, 0x5A);
      data[gap + diff_at] = 0xA5;
      for (std::uint64_t max : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 64u, 95u, 150u}) {
        ASSERT_EQ(match_length_at(data, 0, gap, max), brute_match_length(data, 0, gap, max))
            << gap << " " << diff_at << " " << max;
        ASSERT_EQ(match_length_at(data, gap, 0, max), brute_match_length(data, gap, 0, max))
            << gap << " " << diff_at << " " << max;
      }
    }
  }
}

TEST(MinHeap, KeepsHeapOrder) {
  std::mt19937_64 rng(9);
  MinHeap heap;
  for (int i = 0; i < 500; ++i) {
    min_heap_push(heap, rng() % 20, rng() % 20);
    for (std::size_t k = 1; k < heap.size(); ++k) ASSERT_FALSE(heap[k] < heap[(k - 1) / 2]) << i << " " << k;
    ASSERT_EQ(heap.front(), *std::min_element(heap.begin(), heap.end())) << i;
  }
  MinHeap ties;
  min_heap_push(ties, 5, 9);
  min_heap_push(ties, 5, 2);
  min_heap_push(ties, 6, 0);
  EXPECT_EQ(ties.front(), (std::pair<std::uint64_t, std::uint64_t>{5, 2}));
}

// Bounds the callers must keep; breaking one stops the program instead of
// reading or writing outside the table or the data.
TEST(MatchSupportDeathTest, BrokenBoundsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> data(16, 1);
  EXPECT_DEATH(match_length_at(data, 10, 0, 7), "");
  MinCostTable t = min_cost_table_new(4);
  EXPECT_DEATH(min_cost_table_set(t, 4, 0), "");
  EXPECT_DEATH(min_cost_table_argmin(t, 2, 4), "");
}

}  // namespace
}  // namespace vq::pack
