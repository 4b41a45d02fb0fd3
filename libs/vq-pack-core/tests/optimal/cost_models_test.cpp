/*
 * Holds the match cost models to hand-written tables, to a coder's class tables and to older cost
 * functions, and holds the pruners to a brute-force search. A model turns a length and a distance
 * into an optional bit count, where no value means that the pair cannot be encoded. A pruner cuts
 * a list of two or more candidates, in place, to at most one distance per length. The class edge
 * test and both pruning tests reach the functions through `all_models`, which keeps a cost and its
 * pruner together; the remaining tests call them directly. No state passes between tests, and the
 * random one starts from a fixed seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "optimal/cost_models.hpp"
#include "packers/atomik/tables.hpp"

namespace vq::pack {
namespace {

using CostFn = std::function<MatchCost(std::uint64_t, std::uint64_t)>;

// Ties a cost function to the pruner that must choose by that same cost. The brute-force test
// relies on the pairing: it computes the expected list from `cost` and compares it with what
// `prune` leaves.
struct NamedModel {
  const char* name;
  CostFn cost;
  // Takes the list alone and edits it in place, so a pruner that needs a distance bound or a cost
  // function as well goes in through one of the wrappers below.
  void (*prune)(std::vector<MatchCandidate>&);
};

// Lies beyond the distances the tests give the Automation and JAM models (below 70000), so that a
// refusal comes from the model's own classes and not from the packer's bound.
// `PackerDistanceBound` tests the bound itself with small values.
constexpr std::uint64_t kWideDistance = 100000;

// These two bind the same bound that the cost lambdas in `all_models` use. With different bounds,
// the pruner could drop a distance that the cost function still accepts.
void prune_automation_wide(std::vector<MatchCandidate>& l) { prune_match_candidates_automation_v251(l, kWideDistance); }
void prune_jam_wide(std::vector<MatchCandidate>& l) { prune_match_candidates_jam_v2(l, kWideDistance); }
void prune_by_fire(std::vector<MatchCandidate>& l) { prune_match_candidates_by(l, fire_match_cost); }
void prune_by_ice(std::vector<MatchCandidate>& l) { prune_match_candidates_by(l, ice_v240_match_cost); }
void prune_by_speed3(std::vector<MatchCandidate>& l) { prune_match_candidates_by(l, speed3_fixed_match_cost); }

// Builds a new list at each call. The names are the keys by which the case tables pick a model, so
// a renamed entry needs its rows renamed too.
std::vector<NamedModel> all_models() {
  return {
      {"automation", [](std::uint64_t l, std::uint64_t d) { return automation_v251_match_cost(kWideDistance, l, d); },
       prune_automation_wide},
      {"jam", [](std::uint64_t l, std::uint64_t d) { return jam_v2_match_cost(kWideDistance, l, d); }, prune_jam_wide},
      {"stonecracker", stonecracker_match_cost, prune_match_candidates_stonecracker},
      {"dbug20", dbug_v20_match_cost, prune_match_candidates_dbug_v20},
      {"dbug10", dbug_v10_match_cost, prune_match_candidates_dbug_v10},
      {"pompey", pompey_match_cost, prune_match_candidates_pompey},
      {"sentry", sentry_match_cost, prune_match_candidates_sentry},
      {"imploder", imploder_match_cost, prune_match_candidates_imploder},
      {"atomik33", atomik_v33_match_cost, prune_match_candidates_atomik_v33},
      {"atomik35", atomik_v35_match_cost, prune_match_candidates_atomik_v35},
      {"fire", fire_match_cost, prune_by_fire},
      {"ice240", ice_v240_match_cost, prune_by_ice},
      {"speed3", speed3_fixed_match_cost, prune_by_speed3},
  };
}

// The result refers into `models`, so the caller must keep that vector alive while using it. The
// name must be in the list, because the search result is dereferenced without a check. The
// comparison goes by the text of the name, not by its address.
const NamedModel& model_named(const std::vector<NamedModel>& models, const std::string& name) {
  return *std::find_if(models.begin(), models.end(), [&](const NamedModel& m) { return name == m.name; });
}

// Passed in place of a distance, this value asks the Fire model for the cost of a fill, whose
// lengths go much further: 69903 is accepted with it, while an ordinary match ends at 340.
constexpr std::uint64_t F = kFireFillDistance;
constexpr std::uint32_t K = 1024;  // ICE 2.40 counts 1/1024 bits

// Both sides of every class edge of every model; {} is a pair the format
// cannot hold.
TEST(CostModels, ClassEdges) {
  // Leaving `bits` as {} gives an empty optional, the expected answer for a refused pair.
  struct Case {
    const char* model;
    std::uint64_t length;
    std::uint64_t distance;
    MatchCost bits;
  };
  // Rows mostly come in pairs around an edge. Automation at length 3 sorts by distance - 3:
  // distance 34 gives 31, the last value of the 9-bit class, and 35 gives 32, the first of the
  // 11-bit class. The Fire, ICE and Speed Packer rows take distance 0 as a valid offset, so an
  // edge there can sit lower: ICE at length 3 changes from 9 to 11 bits between 31 and 32.
  const Case cases[] = {
      // Automation 2.51: distance >= length; length 2 by distance - 2, else by distance - length.
      {"automation", 1, 5, {}}, {"automation", 2, 1, {}}, {"automation", 2, 2, 9}, {"automation", 2, 65, 9},
      {"automation", 2, 66, 12}, {"automation", 2, 577, 12}, {"automation", 2, 578, {}},
      {"automation", 3, 2, {}}, {"automation", 3, 3, 9}, {"automation", 3, 34, 9}, {"automation", 3, 35, 11},
      {"automation", 3, 290, 11}, {"automation", 3, 291, 16}, {"automation", 3, 4386, 16},
      {"automation", 3, 4387, {}}, {"automation", 4, 4, 11}, {"automation", 5, 5, 11}, {"automation", 6, 6, 13},
      {"automation", 9, 9, 13}, {"automation", 10, 10, 21}, {"automation", 2000, 2000, 21},
      // JAM V2: one bit less at length 2, lengths up to 1023.
      {"jam", 1, 5, {}}, {"jam", 2, 1, {}}, {"jam", 2, 2, 8}, {"jam", 2, 65, 8}, {"jam", 2, 66, 11},
      {"jam", 2, 577, 11}, {"jam", 2, 578, {}}, {"jam", 3, 2, {}}, {"jam", 3, 3, 9}, {"jam", 3, 34, 9},
      {"jam", 3, 35, 11}, {"jam", 3, 290, 11}, {"jam", 3, 291, 16}, {"jam", 3, 4386, 16}, {"jam", 3, 4387, {}},
      {"jam", 4, 4, 11}, {"jam", 6, 6, 13}, {"jam", 9, 9, 13}, {"jam", 10, 10, 21}, {"jam", 1023, 1023, 21},
      {"jam", 1024, 1024, {}},
      // StoneCracker.
      {"stonecracker", 1, 1, {}}, {"stonecracker", 2, 0, {}}, {"stonecracker", 2, 1, 10},
      {"stonecracker", 2, 256, 10}, {"stonecracker", 2, 257, {}}, {"stonecracker", 3, 512, 12},
      {"stonecracker", 3, 513, {}}, {"stonecracker", 4, 1024, 14}, {"stonecracker", 4, 1025, {}},
      {"stonecracker", 5, 1025, 24}, {"stonecracker", 5, 4096, 24}, {"stonecracker", 5, 4097, {}},
      {"stonecracker", 260, 1, 24}, {"stonecracker", 261, 1, {}},
      // D-Bug 2.0.
      {"dbug20", 1, 1, {}}, {"dbug20", 2, 0, {}}, {"dbug20", 2, 1, 11}, {"dbug20", 3, 64, 11},
      {"dbug20", 4, 64, 13}, {"dbug20", 7, 65, 15}, {"dbug20", 8, 256, 19}, {"dbug20", 8, 257, 21},
      {"dbug20", 71, 1024, 21}, {"dbug20", 71, 1025, 23}, {"dbug20", 71, 4096, 23}, {"dbug20", 71, 4097, {}},
      {"dbug20", 72, 1, {}},
      // D-Bug 1.0.
      {"dbug10", 1, 1, {}}, {"dbug10", 2, 0, {}}, {"dbug10", 2, 1, 11}, {"dbug10", 2, 256, 11},
      {"dbug10", 2, 257, 15}, {"dbug10", 255, 1, 264}, {"dbug10", 256, 1, 264}, {"dbug10", 256, 4096, 268},
      {"dbug10", 257, 1, {}}, {"dbug10", 2, 4097, {}},
      // Pompey: distance 1, then the lesser of the general and the short code.
      {"pompey", 1, 5, {}}, {"pompey", 2, 0, {}}, {"pompey", 2, 1, 11}, {"pompey", 16, 1, 11},
      {"pompey", 17, 1, 15}, {"pompey", 256, 1, 15}, {"pompey", 257, 1, {}}, {"pompey", 2, 2, 11},
      {"pompey", 2, 15, 11}, {"pompey", 2, 16, 11}, {"pompey", 2, 255, 11}, {"pompey", 2, 256, 23},
      {"pompey", 2, 4095, 23}, {"pompey", 2, 4096, 27}, {"pompey", 2, 65535, 27}, {"pompey", 2, 65536, {}},
      {"pompey", 3, 2, 9}, {"pompey", 3, 15, 9}, {"pompey", 3, 16, 13}, {"pompey", 3, 255, 13},
      {"pompey", 3, 256, 17}, {"pompey", 3, 4095, 17}, {"pompey", 3, 4096, 27}, {"pompey", 4, 15, 11},
      {"pompey", 4, 16, 15}, {"pompey", 4, 256, 19}, {"pompey", 4, 4096, 27}, {"pompey", 5, 2, 11},
      {"pompey", 5, 4095, 19}, {"pompey", 5, 4096, 23}, {"pompey", 6, 2, 15}, {"pompey", 16, 4095, 23},
      {"pompey", 17, 2, 17}, {"pompey", 64, 2, 17}, {"pompey", 65, 2, 19}, {"pompey", 256, 65535, 31},
      // Sentry.
      {"sentry", 1, 1, {}}, {"sentry", 2, 0, {}}, {"sentry", 2, 1, 10}, {"sentry", 2, 255, 10},
      {"sentry", 2, 256, {}}, {"sentry", 3, 1, 9}, {"sentry", 3, 16, 9}, {"sentry", 3, 17, 10},
      {"sentry", 3, 48, 10}, {"sentry", 3, 49, 12}, {"sentry", 3, 176, 12}, {"sentry", 3, 177, 14},
      {"sentry", 3, 688, 14}, {"sentry", 3, 689, {}}, {"sentry", 4, 16, 11}, {"sentry", 4, 17, 12},
      {"sentry", 6, 688, 16}, {"sentry", 6, 689, {}}, {"sentry", 7, 1, 16}, {"sentry", 7, 32, 16},
      {"sentry", 7, 33, 19}, {"sentry", 7, 288, 19}, {"sentry", 7, 289, 20}, {"sentry", 7, 800, 20},
      {"sentry", 7, 801, 24}, {"sentry", 7, 8192, 24}, {"sentry", 7, 8193, {}}, {"sentry", 9, 1, 16},
      {"sentry", 10, 1, 17}, {"sentry", 17, 1, 17}, {"sentry", 18, 1, 19}, {"sentry", 49, 1, 19},
      {"sentry", 50, 1, 23}, {"sentry", 562, 1, 23}, {"sentry", 563, 1, {}},
      // Imploder 4.0: three distance ranges per length class, gaps between them.
      {"imploder", 1, 1, {}}, {"imploder", 2, 0, {}}, {"imploder", 2, 1, 10}, {"imploder", 2, 32, 10},
      {"imploder", 2, 33, 13}, {"imploder", 2, 160, 13}, {"imploder", 2, 161, {}}, {"imploder", 2, 256, {}},
      {"imploder", 2, 257, 16}, {"imploder", 2, 1280, 16}, {"imploder", 2, 1281, {}}, {"imploder", 3, 1, 12},
      {"imploder", 3, 64, 12}, {"imploder", 3, 65, 15}, {"imploder", 3, 320, 15}, {"imploder", 3, 321, {}},
      {"imploder", 3, 512, {}}, {"imploder", 3, 513, 18}, {"imploder", 3, 2560, 18}, {"imploder", 3, 2561, {}},
      {"imploder", 4, 128, 14}, {"imploder", 4, 129, 17}, {"imploder", 4, 640, 17}, {"imploder", 4, 641, {}},
      {"imploder", 4, 1025, 20}, {"imploder", 4, 5120, 20}, {"imploder", 4, 5121, {}}, {"imploder", 5, 512, 17},
      {"imploder", 5, 513, 20}, {"imploder", 5, 2560, 20}, {"imploder", 5, 2561, {}}, {"imploder", 5, 4096, {}},
      {"imploder", 5, 4097, 23}, {"imploder", 5, 20480, 23}, {"imploder", 5, 20481, {}}, {"imploder", 6, 1, 21},
      {"imploder", 13, 1, 21}, {"imploder", 14, 1, 26}, {"imploder", 255, 20480, 32}, {"imploder", 256, 1, {}},
      // Atomik 3.3: x = distance - 1 modulo 65536.
      {"atomik33", 1, 1, {}}, {"atomik33", 2, 0, {}}, {"atomik33", 2, 1, 10}, {"atomik33", 2, 32, 10},
      {"atomik33", 2, 33, 11}, {"atomik33", 2, 96, 11}, {"atomik33", 2, 97, 12}, {"atomik33", 2, 224, 12},
      {"atomik33", 2, 225, 13}, {"atomik33", 2, 480, 13}, {"atomik33", 2, 481, 14}, {"atomik33", 2, 992, 14},
      {"atomik33", 2, 993, {}}, {"atomik33", 3, 1, 11}, {"atomik33", 3, 32, 11}, {"atomik33", 3, 33, 12},
      {"atomik33", 3, 96, 12}, {"atomik33", 3, 97, 14}, {"atomik33", 3, 352, 14}, {"atomik33", 3, 353, 15},
      {"atomik33", 3, 864, 15}, {"atomik33", 3, 865, 16}, {"atomik33", 3, 1888, 16}, {"atomik33", 3, 1889, 17},
      {"atomik33", 3, 3936, 17}, {"atomik33", 3, 3937, 18}, {"atomik33", 3, 8032, 18}, {"atomik33", 3, 8033, 19},
      {"atomik33", 3, 16224, 19}, {"atomik33", 3, 16225, {}}, {"atomik33", 3, 65537, 11},
      {"atomik33", 7, 1, 15}, {"atomik33", 8, 1, 19}, {"atomik33", 22, 1, 19}, {"atomik33", 23, 1, 27},
      {"atomik33", 277, 1, 27}, {"atomik33", 278, 1, 41},
      // Atomik 3.5.
      {"atomik35", 1, 1, {}}, {"atomik35", 2, 0, {}}, {"atomik35", 2, 1, 11}, {"atomik35", 2, 864, 16},
      {"atomik35", 2, 865, {}}, {"atomik35", 2, 867, {}}, {"atomik35", 3, 865, 20}, {"atomik35", 3, 1, 15},
      {"atomik35", 3, 32, 15}, {"atomik35", 3, 33, 16}, {"atomik35", 3, 64, 16}, {"atomik35", 3, 65, 18},
      {"atomik35", 3, 256, 18}, {"atomik35", 3, 257, 19}, {"atomik35", 3, 512, 19}, {"atomik35", 3, 513, 20},
      {"atomik35", 3, 1024, 20}, {"atomik35", 3, 1025, 21}, {"atomik35", 3, 2048, 21}, {"atomik35", 3, 2049, 22},
      {"atomik35", 3, 4096, 22}, {"atomik35", 3, 4097, 23}, {"atomik35", 3, 8192, 23}, {"atomik35", 3, 8193, 24},
      {"atomik35", 3, 16384, 24}, {"atomik35", 3, 16385, 25}, {"atomik35", 3, 65536, 25},
      {"atomik35", 3, 65537, 15}, {"atomik35", 16, 1, 15}, {"atomik35", 17, 1, 23}, {"atomik35", 256, 1, 23},
      {"atomik35", 257, 1, 37},
      // Fire: fill tokens, then offsets from the end of the match.
      {"fire", 0, F, {}}, {"fire", 1, F, 6}, {"fire", 2, F, 10}, {"fire", 16, F, 10}, {"fire", 17, F, 14},
      {"fire", 272, F, 14}, {"fire", 273, F, 18}, {"fire", 4368, F, 18}, {"fire", 4369, F, 22},
      {"fire", 69903, F, 22}, {"fire", 1, 0, {}}, {"fire", 2, 0, 10}, {"fire", 2, 255, 10}, {"fire", 2, 256, {}},
      {"fire", 3, 0, 8}, {"fire", 3, 15, 8}, {"fire", 3, 16, 12}, {"fire", 3, 271, 12}, {"fire", 3, 272, 16},
      {"fire", 3, 4367, 16}, {"fire", 3, 4368, {}}, {"fire", 4, 0, 10}, {"fire", 4, 16, 14}, {"fire", 5, 4367, 18},
      {"fire", 5, 4368, {}}, {"fire", 6, 0, 14}, {"fire", 6, 15, 14}, {"fire", 6, 16, 18}, {"fire", 6, 272, 22},
      {"fire", 6, 4368, 26}, {"fire", 6, 69903, 26}, {"fire", 6, 69904, {}}, {"fire", 20, 0, 14},
      {"fire", 21, 0, 16}, {"fire", 68, 0, 16}, {"fire", 69, 0, 18}, {"fire", 340, 0, 18}, {"fire", 341, 0, {}},
      // ICE 2.40, in 1/1024 bits.
      {"ice240", 1, 0, {}}, {"ice240", 2, 0, 8 * K}, {"ice240", 2, 63, 8 * K}, {"ice240", 2, 64, 11 * K},
      {"ice240", 2, 575, 11 * K}, {"ice240", 2, 576, {}}, {"ice240", 3, 0, 9 * K}, {"ice240", 3, 31, 9 * K},
      {"ice240", 3, 32, 11 * K}, {"ice240", 3, 287, 11 * K}, {"ice240", 3, 288, 16 * K}, {"ice240", 3, 4383, 16 * K},
      {"ice240", 3, 4384, {}}, {"ice240", 4, 0, 11 * K}, {"ice240", 5, 0, 11 * K}, {"ice240", 6, 0, 13 * K},
      {"ice240", 9, 0, 13 * K}, {"ice240", 10, 0, 21 * K}, {"ice240", 1033, 0, 21 * K},
      // Speed Packer 3, fixed costs.
      {"speed3", 1, 0, {}}, {"speed3", 2, 0, 11}, {"speed3", 2, 15, 11}, {"speed3", 2, 16, 12},
      {"speed3", 2, 47, 12}, {"speed3", 2, 48, 13}, {"speed3", 2, 111, 13}, {"speed3", 2, 112, 15},
      {"speed3", 2, 368, 15}, {"speed3", 2, 369, {}}, {"speed3", 3, 31, 11}, {"speed3", 3, 32, 12},
      {"speed3", 3, 95, 12}, {"speed3", 3, 96, 14}, {"speed3", 3, 351, 14}, {"speed3", 3, 352, 15},
      {"speed3", 3, 863, 15}, {"speed3", 3, 864, 16}, {"speed3", 3, 1887, 16}, {"speed3", 3, 1888, 17},
      {"speed3", 3, 3935, 17}, {"speed3", 3, 3936, 18}, {"speed3", 3, 8031, 18}, {"speed3", 3, 8032, 19},
      {"speed3", 3, 16224, 19}, {"speed3", 3, 16225, {}}, {"speed3", 7, 0, 11}, {"speed3", 8, 0, 15},
      {"speed3", 22, 0, 15}, {"speed3", 23, 0, 23}, {"speed3", 277, 0, 23}, {"speed3", 278, 0, 37},
      {"speed3", 16661, 0, 37}, {"speed3", 16662, 0, {}},
  };
  // Kept in a local variable because `model_named` returns a reference into it.
  const auto models = all_models();
  for (const Case& c : cases) {
    // Both sides are optionals, so a refused pair must come back empty: a cost where {} is
    // expected fails just as a wrong cost does.
    EXPECT_EQ(model_named(models, c.model).cost(c.length, c.distance), c.bits)
        << c.model << " length " << c.length << " distance " << c.distance;
  }
}

// The farthest distance of Automation 2.51 and JAM V2 comes from the packer.
TEST(CostModels, PackerDistanceBound) {
  // 100 - 3 = 97 lies in the 11-bit class, and so would 101 - 3 = 98. The refusal in the next line
  // therefore comes from the bound of 100 alone, which is itself still allowed.
  EXPECT_EQ(automation_v251_match_cost(100, 3, 100), MatchCost(11));
  EXPECT_EQ(automation_v251_match_cost(100, 3, 101), std::nullopt);
  EXPECT_EQ(jam_v2_match_cost(100, 2, 100), MatchCost(11));
  EXPECT_EQ(jam_v2_match_cost(100, 2, 101), std::nullopt);
  // Two of the three candidates lie beyond the bound of 100. Length 3 keeps its other distance,
  // while length 4 has none left and disappears from the list.
  std::vector<MatchCandidate> list{{3, 101}, {3, 100}, {4, 200}};
  prune_match_candidates_automation_v251(list, 100);
  EXPECT_EQ(list, (std::vector<MatchCandidate>{{3, 100}}));
  // With a bound of 90, {2, 150} goes and {5, 90} stays, since it sits exactly on the bound.
  list = {{2, 50}, {2, 150}, {5, 90}};
  prune_match_candidates_jam_v2(list, 90);
  EXPECT_EQ(list, (std::vector<MatchCandidate>{{2, 50}, {5, 90}}));
}

// The rows show three prices: 4 bits for zero, 6 for a byte with a single bit set or for 255, and
// 9 for the other values tried.
TEST(CostModels, FireLiteralCost) {
  struct Case {
    std::uint8_t byte;
    std::uint32_t bits;
  };
  const Case cases[] = {{0, 4},  {1, 6},  {2, 6},  {3, 9},   {4, 6},   {8, 6},   {16, 6},  {32, 6},
                        {64, 6}, {65, 9}, {128, 6}, {129, 9}, {254, 9}, {255, 6}, {0x7F, 9}};
  // The cast to int makes a failure message print the byte as a number instead of a character.
  for (const Case& c : cases) EXPECT_EQ(fire_literal_cost(c.byte), c.bits) << int{c.byte};
}

// The distance part of the Atomik 3.3 costs is the class index (three bits)
// and the offset bits of the class that the coder's tables give the offset.
TEST(CostModels, AtomikCostsFollowTheCoderClasses) {
  // Returns the bits for the first class that holds x, or nothing when none of the first `classes`
  // entries does. A class covers 2^bits values from its base.
  const auto class_bits = [](const ClassTable& table, std::uint64_t x, std::size_t classes) -> std::optional<unsigned> {
    for (std::size_t k = 0; k < classes; ++k) {
      // The test against the base must come first: the values are unsigned, and x - base would
      // wrap around for an x below the base.
      if (x >= table[k].base && x - table[k].base < (std::uint64_t{1} << table[k].bits)) return 3 + table[k].bits;
    }
    return std::nullopt;
  };
  // x counts from 0 and the distance from 1, hence the x + 1 in the calls. The range runs past
  // 16223, the last x that length 3 can encode, so refusals are compared as well.
  for (std::uint64_t x = 0; x < 17000; ++x) {
    const auto long_bits = class_bits(kLongClasses, x, 8);
    const auto three = atomik_v33_match_cost(3, x + 1);
    // Settles first that both sides accept or both refuse, so that the values below are read only
    // when both exist.
    ASSERT_EQ(three.has_value(), long_bits.has_value()) << x;
    if (three) {
      // The 3 added here is the length's share. At distance 1 the class index takes 3 bits and the
      // offset 5, which makes 3 + 3 + 5 = 11, as in the class edge table.
      ASSERT_EQ(*three, *long_bits + 3) << x;
    }
    // Pairs take the first five classes of the short table.
    const auto short_bits = class_bits(kShortClasses, x, 5);
    // Pairs give out much earlier than length 3: from x = 992 on both sides must refuse. At
    // distance 1 the sum is 2 + 3 + 5 = 10.
    const auto two = atomik_v33_match_cost(2, x + 1);
    ASSERT_EQ(two.has_value(), short_bits.has_value()) << x;
    if (two) {
      ASSERT_EQ(*two, *short_bits + 2) << x;
    }
  }
}

// The cost functions the D-Bug, Sentry and Pompey packers carried before
// they took theirs from the shared models, as they stood.
std::uint32_t former_dbug_v10_bits(std::uint64_t length, std::uint64_t distance) {
  // The length part stops growing at 255, so lengths 255 and 256 both cost 255 + 9 = 264 bits at a
  // near distance. The function refuses nothing; its caller must stay within the lengths and
  // distances the format can hold.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 255)) + (distance <= 256 ? 9 : 13);
}
// Also without refusals, which is why the comparison stops at length 71. Example: length 8 at
// distance 257 costs 9 + 12 = 21 bits.
std::uint32_t former_dbug_v20_bits(std::uint64_t length, std::uint64_t distance) {
  const std::uint32_t length_bits = length <= 3 ? 3 : length <= 7 ? 5 : 9;
  const std::uint32_t distance_bits = distance <= 64 ? 8 : distance <= 256 ? 10 : distance <= 1024 ? 12 : 14;
  return length_bits + distance_bits;
}
// Expects a length of at least 2; a length of 1 would be priced like 4 to 6. Distance 0 is priced
// as a near copy.
MatchCost former_sentry_copy_cost(std::uint64_t length, std::uint64_t d) {
  // Class 3 takes in whatever lies beyond 176, so the check against 688 has to come before the
  // class is used.
  const auto short_class = [](std::uint64_t dist) { return dist <= 16 ? 0u : dist <= 48 ? 1u : dist <= 176 ? 2u : 3u; };
  if (length == 2) return d <= 255 ? MatchCost(10) : std::nullopt;
  if (length <= 6) {
    if (d > 688) return std::nullopt;
    constexpr std::uint32_t kThree[] = {9, 10, 12, 14};
    constexpr std::uint32_t kFourToSix[] = {11, 12, 14, 16};
    return length == 3 ? kThree[short_class(d)] : kFourToSix[short_class(d)];
  }
  if (d > 8192) return std::nullopt;
  // From length 7 on, the cost is a length part plus a distance part: length 7 at distance 33
  // gives 9 + 10 = 19. Length 10 still counts as 9 bits here, where the model already takes 10.
  const std::uint32_t len_part = length <= 10 ? 9 : length <= 18 ? 10 : length <= 50 ? 12 : 16;
  const std::uint32_t dist_part = d <= 32 ? 7 : d <= 288 ? 10 : d <= 800 ? 11 : 15;
  return len_part + dist_part;
}
MatchCost former_pompey_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (distance == 0 || distance > 65535 || length < 2 || length > 256) return std::nullopt;
  // Distance 1 has a code of its own and must leave here, before the bands below would price it as
  // an ordinary near distance.
  if (distance == 1) return length <= 16 ? 11u : 15u;
  // The band is the number of hexadecimal digits of the distance, less one, and each further digit
  // adds 4 bits to the sums below.
  const std::uint32_t band = distance < 16 ? 0 : distance < 256 ? 1 : distance < 4096 ? 2 : 3;
  const std::uint32_t general = (length <= 16 ? 9u : length <= 64 ? 11u : 13u) + 6 + 4 * band;
  // Starts at the largest value, so that the minimum at the end falls back to the general code
  // where no short code applies.
  std::uint32_t special = 0xFFFFFFFF;
  if (length == 2 && band <= 1) special = 11;
  if (length == 3 && band <= 2) special = 9 + 4 * band;
  if (length == 4 && band <= 2) special = 11 + 4 * band;
  // Length 5 has a short code in all four bands, unlike lengths 2 to 4. At distance 4096 it gives
  // 11 + 12 = 23 bits, against 27 for the general code; length 4 pays the 27 there.
  if (length == 5) special = 11 + 4 * band;
  return std::min(general, special);
}

// Over every pair the former functions were asked about, the models give the
// same bits, except where they differ on purpose: Sentry's long copies of
// 10, 18 and 50 bytes fall into the next length class of the model, which
// also refuses distance 0 and copies beyond 562 bytes that the former
// function left to its caller.
TEST(CostModels, AgreeWithTheFormerPackerCosts) {
  for (std::uint64_t length = 2; length <= 256; ++length) {
    for (std::uint64_t d = 1; d <= 4096; ++d) {
      ASSERT_EQ(dbug_v10_match_cost(length, d), MatchCost(former_dbug_v10_bits(length, d))) << length << " " << d;
      if (length <= 71) {
        ASSERT_EQ(dbug_v20_match_cost(length, d), MatchCost(former_dbug_v20_bits(length, d))) << length << " " << d;
      }
    }
  }
  // Counts the pairs on which both sides disagree, so that the total pins down how far the
  // exceptions reach.
  std::uint64_t sentry_differences = 0;
  // Lengths up to 600 and distances up to 9000 run past the model's limits of 562 and 8192.
  for (std::uint64_t length = 2; length <= 600; ++length) {
    for (std::uint64_t d = 0; d <= 9000; ++d) {
      const MatchCost former = former_sentry_copy_cost(length, d);
      if (!former) {
        // Where the former function refused, the model must refuse too; the model may be stricter
        // but not more generous.
        ASSERT_EQ(sentry_match_cost(length, d), std::nullopt) << length << " " << d;
        continue;
      }
      const bool other_class = length == 10 || length == 18 || length == 50;
      if (other_class || d == 0 || length > 562) {
        // Asserts only that the results differ. Length 10 at distance 1 cost 16 bits before and
        // costs 17 in the model; at distance 0 or beyond length 562 the model gives no cost at
        // all.
        ASSERT_NE(sentry_match_cost(length, d), former) << length << " " << d;
        ++sentry_differences;
      } else {
        ASSERT_EQ(sentry_match_cost(length, d), former) << length << " " << d;
      }
    }
  }
  // Distance 0 at every length to 562, the three lengths over the whole
  // window, and the longer copies at every distance the former accepted.
  EXPECT_EQ(sentry_differences, 561 + 3 * 8192 + 38 * 8193);
  for (std::uint64_t length = 0; length <= 258; ++length) {
    // Steps by 1 up to 5000 and again above 60000, where the band edges and the limit of 65535
    // lie, and by 97 in between, where the cost does not change with the distance.
    for (std::uint64_t d = 0; d <= 65537; d += d < 5000 || d > 60000 ? 1 : 97) {
      ASSERT_EQ(pompey_match_cost(length, d), former_pompey_match_cost(length, d)) << length << " " << d;
    }
  }
}

TEST(CandidatePruning, Cases) {
  struct Case {
    const char* name;
    const char* model;
    std::vector<MatchCandidate> list;
    std::vector<MatchCandidate> pruned;
  };
  // Two rows show a rule that is easy to miss: a lone candidate stays even when it cannot be
  // encoded, but in a longer list a length without an encodable distance is removed. In the last
  // row Atomik 3.3 takes distance - 1 modulo 65536, so 65537 costs as little as distance 1, 11
  // bits, against 12 for distance 50 and 14 for 100.
  const Case cases[] = {
      {"empty", "stonecracker", {}, {}},
      {"one unencodable candidate stays", "stonecracker", {{2, 5000}}, {{2, 5000}}},
      {"two distances of equal least cost: the smaller", "dbug20", {{4, 60}, {4, 10}}, {{4, 10}}},
      {"a length with no encodable distance goes", "stonecracker", {{2, 300}, {3, 5}, {2, 400}}, {{3, 5}}},
      {"every length unencodable", "stonecracker", {{2, 300}, {2, 400}}, {}},
      {"cheaper distance wins over nearer", "dbug20", {{8, 300}, {8, 20}, {8, 200}}, {{8, 20}}},
      {"sorted by length", "dbug10", {{9, 3}, {2, 7}, {5, 1}, {2, 1}}, {{2, 1}, {5, 1}, {9, 3}}},
      {"a farther distance of lower cost replaces", "atomik33", {{3, 100}, {3, 65537}, {3, 50}}, {{3, 65537}}},
  };
  const auto models = all_models();
  for (const Case& c : cases) {
    std::vector<MatchCandidate> list = c.list;
    model_named(models, c.model).prune(list);
    EXPECT_EQ(list, c.pruned) << c.name;
    // A pruned list must come through a second pass unchanged.
    model_named(models, c.model).prune(list);
    EXPECT_EQ(list, c.pruned) << c.name << " (pruned again)";
  }
}

// The cheapest distance per length, the smallest among equals, by brute
// force: every model, lists short and long enough for both sorts.
TEST(CandidatePruning, MatchesBruteForce) {
  // The fixed seed and the plain remainders below give the same lists in each run, so a failing
  // round can be repeated.
  std::mt19937_64 rng(172);
  for (const NamedModel& m : all_models()) {
    for (int round = 0; round < 300; ++round) {
      // Between 0 and 44 candidates, which includes the empty list and the single candidate.
      std::vector<MatchCandidate> list(rng() % 45);
      // The near range gives many equal costs, which tests the choice of the smaller distance; the
      // far one reaches past 65536, where Atomik distances wrap around.
      const std::uint64_t far = rng() % 2 == 0 ? 300 : 70000;
      for (MatchCandidate& c : list) {
        // Eleven times out of twelve the length is 1 to 8, so that lengths repeat and the pruner
        // has distances to choose from. The rest spread over 0 to 599 and bring in unencodable
        // lengths.
        c.length = rng() % 12 < 1 ? rng() % 600 : 1 + rng() % 8;
        // One Fire candidate in about five becomes a fill, a value the ordinary draw is not relied
        // on to produce. The name is wrapped in a string because comparing two char pointers would
        // compare addresses.
        c.distance = m.name == std::string("fire") && rng() % 5 == 0 ? F : rng() % far;
      }
      std::vector<MatchCandidate> expected;
      // Lists of fewer than two candidates are expected back untouched, encodable or not.
      if (list.size() < 2) {
        expected = list;
      } else {
        std::vector<std::uint64_t> lengths;
        for (const MatchCandidate& c : list) lengths.push_back(c.length);
        // Sorting serves twice: `std::unique` drops only neighbouring duplicates, and the expected
        // list must come out in rising order of length.
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        for (const std::uint64_t length : lengths) {
          std::optional<MatchCandidate> best;
          for (const MatchCandidate& c : list) {
            if (c.length != length) continue;
            const MatchCost cost = m.cost(c.length, c.distance);
            if (!cost) continue;
            const MatchCost best_cost = best ? m.cost(best->length, best->distance) : std::nullopt;
            // With no best yet, the first test ends the condition before the empty `best_cost` is
            // read. On equal cost a strictly smaller distance wins, so exact duplicates collapse
            // into one entry.
            if (!best || *cost < *best_cost || (*cost == *best_cost && c.distance < best->distance)) best = c;
          }
          // Stays empty when no distance of this length can be encoded, and the length is then
          // left out.
          if (best) expected.push_back(*best);
        }
      }
      m.prune(list);
      // Compares order as well as content, so a pruner that kept the right candidates unsorted
      // would fail.
      ASSERT_EQ(list, expected) << m.name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace vq::pack
