/*
 * Checks the tokens that the optimal parse chooses against results worked out by plainer or slower
 * means. Small models hand literal costs, match costs and candidate lists to optimal_parse, and
 * the tokens are set against written answers or a direct backward pass. The parses of single
 * formats are then held to a brute-force least total on short inputs, and to a plain walk of the
 * same pair chains on longer ones, where ties too must fall alike. Fire and ICE candidates are
 * also collected at single positions. Random data comes from fixed seeds, so a failing round or
 * input index can be reproduced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "optimal/optimal_parse.hpp"

namespace vq::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A model with costs set by hand: a fixed literal, and at chosen positions
// chosen candidates whose costs come from a table by length.
struct HandModel {
  std::uint64_t literal = 10;
  std::map<std::uint64_t, std::vector<MatchCandidate>> offers;
  std::map<std::uint64_t, std::uint32_t> cost_by_length;
  // Longest length a candidate may keep. At 1000 it lies far above the inputs of these cases, so
  // it only matters in the case that sets it to 4.
  std::uint64_t clamp = 1000;
  // Least length a candidate must have to be weighed. At 2 a one-byte candidate is ignored even
  // when it is cheaper than the literal.
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t) const { return literal; }
  // The distance plays no part in the price, so a case needs to list lengths only. A length
  // missing from the table has no code at all, which is not the same as a high cost: such a match
  // cannot be chosen.
  MatchCost cost(std::uint64_t length, std::uint64_t) const {
    const auto it = cost_by_length.find(length);
    return it == cost_by_length.end() ? std::nullopt : MatchCost(it->second);
  }
  // The cost table is left unused, so the offers reach the engine unfiltered and in the order the
  // case lists them.
  void collect(std::uint64_t p, const MinCostTable&, std::vector<MatchCandidate>& list) const {
    if (const auto it = offers.find(p); it != offers.end()) list = it->second;
  }
};

// Renders a parse as text so that a failed comparison is readable: "L3" is a literal at 3,
// "M1:3/2" a match at 1 of length 3 and distance 2. The literal's byte is not shown, so two parses
// that differ only there compare equal. An empty parse gives an empty text.
std::string tokens_text(const std::vector<ParseToken>& tokens) {
  std::string s;
  for (const ParseToken& t : tokens) {
    if (!s.empty()) s += ' ';
    s += t.is_match ? fmt::format("M{}:{}/{}", t.position, t.length, t.distance) : fmt::format("L{}", t.position);
  }
  return s;
}

TEST(OptimalParse, TieBreaksAndShortening) {
  struct Case {
    const char* name;
    std::uint64_t n;
    HandModel model;
    std::string tokens;
  };
  // Totals add up from the end of the input. In the case of two equal lengths the literals after
  // the match cost 10 each, so length 2 comes to 5 + 20 and length 3 to 15 + 10, both 25 against
  // 40 for four literals, and the longer one is kept. In the clamp case a candidate of 6 is cut to
  // 4 and priced as 4: 1 + 20 bits against 60.
  const Case cases[] = {
      {"empty", 0, {}, ""},
      {"one byte", 1, {}, "L0"},
      {"a match as dear as the literals is taken", 2, {10, {{0, {{2, 7}}}}, {{2, 20}}}, "M0:2/7"},
      {"a dearer match is not", 2, {10, {{0, {{2, 7}}}}, {{2, 21}}}, "L0 L1"},
      {"two lengths of equal total: the longer", 4, {10, {{0, {{2, 1}, {3, 1}}}}, {{2, 5}, {3, 15}}}, "M0:3/1 L3"},
      {"a candidate beyond the end is shortened before costing", 4, {10, {{1, {{10, 2}}}}, {{3, 1}}},
       "L0 M1:3/2"},
      {"the clamp shortens a long candidate", 6, {10, {{0, {{6, 2}}}}, {{4, 1}}, 4}, "M0:4/2 L4 L5"},
      {"a length without cost is skipped", 3, {10, {{0, {{2, 4}}}}, {}}, "L0 L1 L2"},
      {"one-byte candidates need a model that admits them", 2, {10, {{0, {{1, 3}}}}, {{1, 1}}}, "L0 L1"},
      {"and win when it does", 2, {10, {{0, {{1, 3}}}}, {{1, 1}}, 1000, 1}, "M0:1/3 L1"},
  };
  for (const Case& c : cases) {
    // The bytes are all alike because the model never looks at them; only the number of positions
    // counts.
    const Bytes data(c.n, 0x41);
    HandModel model = c.model;
    EXPECT_EQ(tokens_text(optimal_parse(data, model)), c.tokens) << c.name;
  }
}

// Random candidate lists with many ties, some longer than the input left or
// than the clamp: the parse must equal the plain prune-then-evaluate pass.
struct RandomListModel {
  std::vector<std::uint64_t> literals;
  std::vector<std::vector<MatchCandidate>> offers;
  std::uint64_t seed = 0;
  std::uint64_t clamp = 1000;
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t p) const { return literals[p]; }
  // Hashes length, distance and seed, so that a pair has one fixed price within a round, however
  // often and in whatever order it is asked for. Three of the sixteen values of the top four bits
  // mean no code. The rest cost 4 + length plus 0 to 5 bits, a spread narrow enough to make equal
  // totals common.
  MatchCost cost(std::uint64_t length, std::uint64_t distance) const {
    const std::uint64_t h = (length * 0x9E3779B97F4A7C15ULL) ^ (distance * 0xC2B2AE3D27D4EB4FULL) ^ seed;
    const std::uint64_t mixed = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL;
    if ((mixed >> 60) < 3) return std::nullopt;
    return static_cast<std::uint32_t>(4 + length + (mixed >> 33) % 6);
  }
  void collect(std::uint64_t p, const MinCostTable&, std::vector<MatchCandidate>& list) const { list = offers[p]; }
};

// The reference for the engine. It works from the last position to the first, so that cost[p +
// length] is final when a match at p needs it, then walks forward from 0 along the chosen steps.
// Each list is pruned with the model's own costs before it is weighed.
std::vector<ParseToken> prune_then_evaluate(const Bytes& data, const RandomListModel& model) {
  const std::uint64_t n = data.size();
  std::vector<std::uint64_t> cost(n + 1, 0);
  // Length and distance of the best step at each position. The length starts at 1, the length of a
  // literal, which is what settles ties with literals below.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> step(n + 1, {1, 0});
  std::vector<bool> match(n + 1, false);
  for (std::uint64_t p = n; p-- > 0;) {
    std::vector<MatchCandidate> list = model.offers[p];
    // Works on a copy of the offers, since the same model is handed to the engine as well and must
    // keep its lists.
    prune_match_candidates_by(list, [&model](std::uint64_t l, std::uint64_t d) { return model.cost(l, d); });
    cost[p] = cost[p + 1] + model.literal_cost(p);
    for (const MatchCandidate& c : list) {
      // The price is asked for the shortened length, not the offered one: 10 bytes offered with 3
      // left are priced as 3. A length may have no code where a shorter one has.
      const std::uint64_t length = std::min({c.length, n - p, model.clamp});
      const MatchCost bits = model.cost(length, c.distance);
      if (std::min(c.length, n - p) < model.shortest || !bits) continue;
      const std::uint64_t total = *bits + cost[p + length];
      // On equal totals the greater length wins. A match of 2 or more therefore beats an equally
      // dear literal, a one-byte match has to be strictly cheaper, and of two candidates with the
      // same length and total the one listed first stays.
      if (total < cost[p] || (total == cost[p] && length > step[p].first)) {
        cost[p] = total;
        step[p] = {length, c.distance};
        match[p] = true;
      }
    }
  }
  std::vector<ParseToken> tokens;
  for (std::uint64_t p = 0; p < n; p += match[p] ? step[p].first : 1) {
    tokens.push_back(match[p] ? ParseToken{true, 0, p, step[p].first, step[p].second}
                              : ParseToken{false, data[p], p, 1, 0});
  }
  return tokens;
}

TEST(OptimalParse, EqualsPruneThenEvaluate) {
  std::mt19937_64 rng(1730);
  // Odd and even rounds switch between admitting one-byte matches and not. Every third round draws
  // a clamp from 2 to 7, while the others use 1000, which no candidate here reaches, as the
  // longest is 43 bytes.
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t n = 1 + rng() % 40;
    const Bytes data(n, 0x41);
    RandomListModel model;
    model.seed = rng();
    model.shortest = 1 + round % 2;
    model.clamp = round % 3 == 0 ? 2 + rng() % 6 : 1000;
    for (std::uint64_t p = 0; p < n; ++p) {
      model.literals.push_back(4 + rng() % 8);
      std::vector<MatchCandidate> offers(rng() % 7);
      for (MatchCandidate& c : offers) {
        const bool overlong = rng() % 6 == 0;
        // An overlong candidate runs 1 to 3 bytes past the end; the others fit, from one byte up
        // to all that is left. With only four distances, the same pair can turn up twice in a
        // list.
        c.length = overlong ? n - p + 1 + rng() % 3 : 1 + rng() % (n - p);
        c.distance = rng() % 4;
      }
      model.offers.push_back(std::move(offers));
    }
    ASSERT_EQ(tokens_text(optimal_parse(data, model)), tokens_text(prune_then_evaluate(data, model)))
        << "round " << round;
  }
}

// For every model whose sources are a plain window: the least total over
// every encodable (length, distance) pair, by brute force.
struct BruteModel {
  const char* name;
  // True where the source lies after the position and is found at p + distance, false where it
  // lies before, at p - distance. It also decides which pair chains the parse is given.
  bool later;
  std::uint64_t max_distance;
  // Longest match the format could make from source m at distance d, judged by position alone.
  // Whether the bytes are equal is left to the caller.
  std::function<std::uint64_t(const Bytes&, std::uint64_t p, std::uint64_t m, std::uint64_t d)> longest;
  std::function<std::uint64_t(const Bytes&, std::uint64_t p)> literal;
  std::function<MatchCost(std::uint64_t, std::uint64_t)> cost;
  std::function<std::vector<ParseToken>(const Bytes&)> parse;
};

std::vector<BruteModel> brute_models() {
  const auto n_of = [](const Bytes& d) { return static_cast<std::uint64_t>(d.size()); };
  const auto fixed = [](std::uint64_t bits) { return [bits](const Bytes&, std::uint64_t) { return bits; }; };
  // For sources before the position only the bytes left and the format's longest length set a
  // limit. The source may run on into the bytes being written, so a distance of 1 can still carry
  // a long match.
  const auto earlier = [n_of](std::uint64_t most) {
    return [n_of, most](const Bytes& d, std::uint64_t p, std::uint64_t, std::uint64_t) {
      return std::min(n_of(d) - p, most);
    };
  };
  // Shorter than the longest inputs of the brute-force test, which reach 69 bytes, so that some
  // sources do fall outside the window.
  constexpr std::uint64_t kWindow = 40;
  return {
      {"dbug20", false, 4096, earlier(71), fixed(10), dbug_v20_match_cost,
       [](const Bytes& d) { return optimal_parse_dbug_v20(d, build_earlier_pair_chains(d)); }},
      {"dbug10", false, 4096, earlier(256), fixed(9), dbug_v10_match_cost,
       [](const Bytes& d) { return optimal_parse_dbug_v10(d, build_earlier_pair_chains(d)); }},
      {"imploder", false, 20480, earlier(255), fixed(8), imploder_match_cost,
       [](const Bytes& d) { return optimal_parse_imploder(d, build_earlier_pair_chains(d)); }},
      {"pompey", false, 65535, earlier(256),
       [](const Bytes& d, std::uint64_t p) -> std::uint64_t {
         const std::uint8_t b = d[p];
         // A zero costs 5 bits. A power of two, or a byte equal to the one before it, costs 7, and
         // anything else 9. For 0x40, 0x40 & 0x3F is 0, hence 7; 0x41 leaves 0x40 and costs 9
         // unless 0x41 also precedes it.
         return b == 0 ? 5 : (b & (b - 1)) == 0 || (p > 0 && d[p - 1] == b) ? 7 : 9;
       },
       pompey_match_cost, [](const Bytes& d) { return optimal_parse_pompey(d, build_earlier_pair_chains(d)); }},
      {"sentry", true, 8192,
       [n_of](const Bytes& d, std::uint64_t p, std::uint64_t m, std::uint64_t) {
         // The term n - 1 - m keeps the source clear of the last byte. With n = 5 and a source at
         // 1, at most 3 bytes can be copied.
         return std::min({n_of(d) - p, n_of(d) - 1 - m, std::uint64_t{562}});
       },
       fixed(9), sentry_match_cost, [](const Bytes& d) { return optimal_parse_sentry(d, build_pair_chains(d)); }},
      {"automation", true, kWindow,
       [n_of](const Bytes& d, std::uint64_t, std::uint64_t m, std::uint64_t dist) {
         // The length may not exceed the distance, so the bytes copied and their source never
         // overlap.
         return std::min({n_of(d) - m, dist, std::uint64_t{1023}});
       },
       fixed(10), [](std::uint64_t l, std::uint64_t d) { return automation_v251_match_cost(kWindow, l, d); },
       [](const Bytes& d) { return optimal_parse_automation_v251(d, build_pair_chains(d), kWindow, kWindow); }},
      {"jam", true, kWindow,
       [n_of](const Bytes& d, std::uint64_t, std::uint64_t m, std::uint64_t dist) {
         // As for automation, but distance 1 is given length 0 and so yields no match whatever the
         // bytes are.
         return dist < 2 ? 0 : std::min({n_of(d) - m, dist, std::uint64_t{1023}});
       },
       fixed(9), [](std::uint64_t l, std::uint64_t d) { return jam_v2_match_cost(kWindow, l, d); },
       [](const Bytes& d) { return optimal_parse_jam_v2(d, build_pair_chains(d), kWindow, kWindow); }},
      {"atomik33", true, 32767,
       [n_of](const Bytes& d, std::uint64_t, std::uint64_t m, std::uint64_t) {
         return std::min<std::uint64_t>(n_of(d) - m, 16224);
       },
       fixed(9), atomik_v33_match_cost,
       [](const Bytes& d) { return optimal_parse_atomik_v33(d, build_pair_chains(d)); }},
      {"atomik35", true, 16224,
       [n_of](const Bytes& d, std::uint64_t p, std::uint64_t m, std::uint64_t) {
         return std::min({n_of(d) - m, n_of(d) - p, std::uint64_t{1023}});
       },
       fixed(9), atomik_v35_match_cost,
       [](const Bytes& d) { return optimal_parse_atomik_v35(d, build_pair_chains(d), 0, d.size()); }},
  };
}

// best[p] is the least number of bits from p to the end, filled from the end backwards. Every
// distance and every equal length is tried, which takes roughly cubic time and is bearable only on
// short inputs. Empty data gives 0.
std::uint64_t brute_least_bits(const BruteModel& m, const Bytes& d) {
  const std::uint64_t n = d.size();
  std::vector<std::uint64_t> best(n + 1, 0);
  for (std::uint64_t p = n; p-- > 0;) {
    best[p] = best[p + 1] + m.literal(d, p);
    for (std::uint64_t dist = 1; dist <= m.max_distance; ++dist) {
      // Once one distance leaves the data, all greater ones do too, so the loop can stop here.
      if (m.later ? p + dist >= n || dist > n - 1 - p : dist > p) break;
      const std::uint64_t src = m.later ? p + dist : p - dist;
      const std::uint64_t most = m.longest(d, p, src, dist);
      // The limit is tested before the bytes are read, which keeps the index of a later source
      // inside the data.
      for (std::uint64_t len = 1; len <= most && d[p + len - 1] == d[src + len - 1]; ++len) {
        const MatchCost c = m.cost(len, dist);
        // A length without a code is passed over rather than ending the loop, since a longer one
        // may have a code. Matches of one byte are not weighed.
        if (len >= 2 && c) best[p] = std::min(best[p], *c + best[p + len]);
      }
    }
  }
  return best[0];
}

// The bits of a token list under the model, after checking that it covers
// the data and that every match copies equal bytes.
std::uint64_t parse_bits(const BruteModel& m, const Bytes& d, const std::vector<ParseToken>& tokens) {
  std::uint64_t pos = 0;
  std::uint64_t bits = 0;
  for (const ParseToken& t : tokens) {
    EXPECT_EQ(t.position, pos) << m.name;
    if (!t.is_match) {
      EXPECT_EQ(t.byte, d[pos]) << m.name;
      bits += m.literal(d, pos);
      ++pos;
      continue;
    }
    // Turns the distance back into a source in the model's own direction. An earlier source relies
    // on the distance being no greater than pos, as the subtraction is unsigned.
    const std::uint64_t src = m.later ? pos + t.distance : pos - t.distance;
    for (std::uint64_t i = 0; i < t.length; ++i) EXPECT_EQ(d[pos + i], d[src + i]) << m.name << " at " << pos;
    const MatchCost c = m.cost(t.length, t.distance);
    EXPECT_TRUE(c.has_value()) << m.name;
    // A match without a code has already failed the check above; counting it as 0 lets the rest of
    // the list be checked too.
    bits += c.value_or(0);
    pos += t.length;
  }
  EXPECT_EQ(pos, d.size()) << m.name;
  return bits;
}

TEST(OptimalParse, LeastBitsEqualBruteForce) {
  std::mt19937_64 rng(173);
  for (const BruteModel& m : brute_models()) {
    for (int round = 0; round < 40; ++round) {
      // Lengths from 0 to 69, the empty input included. Two to five different bytes give many
      // repeats, and every fifth round fills the first half with one value to make a long run.
      Bytes d(rng() % 70);
      const unsigned alphabet = 2 + round % 4;
      for (std::uint8_t& b : d) b = static_cast<std::uint8_t>(rng() % alphabet);
      if (round % 5 == 0) std::fill(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), 7);
      const auto tokens = m.parse(d);
      // Compares bits, not tokens: several parses can share the least total, and the brute force
      // does not record which one it found.
      ASSERT_EQ(parse_bits(m, d, tokens), brute_least_bits(m, d)) << m.name << " round " << round;
    }
  }
}

// The chain walk as plainly as it can be written, for every chain-walk
// entry point: each entry within the bound offers every cost class of its
// match from length 2. Where the entry points pass over entries and lengths
// that a nearer entry already reaches at no greater cost, the tokens must
// not change by it, ties included.
struct PlainWalk {
  const char* name;
  bool later;
  // How many chain entries are looked at from one position. Entries that are passed over for being
  // too near count as well.
  std::size_t entries;
  std::function<std::uint64_t(std::uint64_t n, std::uint64_t p)> bound;  // farthest distance, 0 for none
  std::function<std::uint64_t(const Bytes&, std::uint64_t p, std::uint64_t m, std::uint64_t d)> longest;
  std::function<std::uint64_t(const Bytes&, std::uint64_t p)> literal;
  std::function<MatchCost(std::uint64_t, std::uint64_t)> cost;
  // Whether a byte equal to the one before it offers its run at distance 1 ahead of the chain
  // entries. The order matters, because it can settle ties between candidates of one length.
  bool pompey_run;
  std::function<std::vector<ParseToken>(const Bytes&)> parse;
  std::uint64_t nearest = 1;  // entries nearer than this are passed over
  // Periods up to this many bytes offer every multiple within the bound,
  // with the lengths from 3 that the repeat holds (0: none).
  std::uint64_t period_multiples = 0;
};

// Feeds the plain walk to the same engine, so that only the way candidates are found differs from
// the parse under test. The walk and the data are held by reference and must outlive the model;
// the chains are its own.
struct PlainWalkModel {
  const PlainWalk& walk;
  const Bytes& data;
  std::vector<std::int32_t> chains;
  // Far above any length these inputs allow, so it never shortens a candidate.
  std::uint64_t clamp = 1u << 20;
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t p) const { return walk.literal(data, p); }
  MatchCost cost(std::uint64_t length, std::uint64_t distance) const { return walk.cost(length, distance); }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (walk.pompey_run && p > 0 && data[p] == data[p - 1]) {
      // Counts the equal bytes from p, up to 256 or the end of the data. A count of 1 offers
      // nothing, since matches start at two bytes.
      std::uint64_t r = 1;
      while (r < std::min<std::uint64_t>(n - p, 256) && data[p + r] == data[p]) ++r;
      if (r > 1) pompey_match_cost_edges(p, 1, r, list, table);
    }
    const std::uint64_t bound = walk.bound(n, p);
    std::int32_t m = chains[p];
    // A negative link ends the chain. The count goes up on skipped entries as well, because the
    // continue below still runs the loop's step.
    for (std::size_t seen = 0; m >= 0 && seen < walk.entries; ++seen, m = chains[static_cast<std::size_t>(m)]) {
      const auto source = static_cast<std::uint64_t>(m);
      const std::uint64_t d = walk.later ? source - p : p - source;
      // Links lead ever farther from p, so after the first entry beyond the bound no later one can
      // qualify. A bound of 0 stops at the first entry.
      if (d > bound) break;
      if (d < walk.nearest) continue;
      const std::uint64_t length = match_length_at(data, p, source, walk.longest(data, p, source, d));
      if (length >= 2) add_cost_class_candidates(p, d, 2, length, walk.cost, table, list);
    }
    // Offers matches that the entry limit would hide. In a run of equal bytes the 64 entries reach
    // no farther than distance 64, and as a length cannot exceed its distance here, no longer
    // match would be found without the multiples.
    if (walk.period_multiples == 0 || chains[p] < 0) return;
    // The nearest recurrence of the pair at p, taken as the period. The subtraction needs a chain
    // that leads to later positions, which holds for the one walk that asks for multiples.
    const std::uint64_t q = static_cast<std::uint64_t>(chains[p]) - p;
    if (q > walk.period_multiples || q > bound) return;
    // The number of bytes from p over which the period holds. It starts at q because the first
    // period has nothing before it to be compared with.
    std::uint64_t extent = q;
    while (p + extent < n && data[p + extent] == data[p + extent - q]) ++extent;
    for (std::uint64_t d = q; d <= bound && d < extent; d += q) {
      // The copy may neither overlap its source nor let the source leave the repeat. With period 5
      // over 50 bytes, distance 25 allows 25 bytes, but distance 40 only 10.
      const std::uint64_t most = std::min({d, extent - d, std::uint64_t{1023}});
      if (most >= 3) add_cost_class_candidates(p, d, 3, most, walk.cost, table, list);
    }
  }
};

// Below the length of the longer inputs, so that the window cuts off some of the sources.
constexpr std::uint64_t kPlainWalkWindow = 300;

// These figures restate the limits each parse works with: entries, bound, longest length and
// prices. They are written out here rather than taken from the engine, so a deliberate change of a
// limit there has to be made here too.
std::vector<PlainWalk> plain_walks() {
  const auto fixed = [](std::uint64_t bits) { return [bits](const Bytes&, std::uint64_t) { return bits; }; };
  // The last position has no second byte and so no pair to look up; a bound of 0 gives it no
  // candidates.
  const auto before_end = [](std::uint64_t farthest) {
    return [farthest](std::uint64_t n, std::uint64_t p) { return p + 1 < n ? farthest : 0; };
  };
  const auto earlier = [](std::uint64_t most) {
    return [most](const Bytes& d, std::uint64_t p, std::uint64_t, std::uint64_t) {
      return std::min<std::uint64_t>(d.size() - p, most);
    };
  };
  // The window is cut to the distance of the last byte. Where even the least permitted distance
  // does not fit, the answer is 0: with a least of 2, the position before the last gets no source.
  const auto automation_bound = [](std::uint64_t least) {
    return [least](std::uint64_t n, std::uint64_t p) {
      const std::uint64_t bound = std::min<std::uint64_t>(kPlainWalkWindow, n - 1 - p);
      return bound < least ? 0 : bound;
    };
  };
  const auto automation_longest = [](const Bytes& d, std::uint64_t, std::uint64_t m, std::uint64_t dist) {
    return std::min({d.size() - m, dist, std::size_t{1023}});
  };
  return {
      {"automation", true, 64, automation_bound(1), automation_longest, fixed(10),
       [](std::uint64_t l, std::uint64_t d) { return automation_v251_match_cost(kPlainWalkWindow, l, d); }, false,
       [](const Bytes& d) { return optimal_parse_automation_v251(d, build_pair_chains(d), kPlainWalkWindow, kPlainWalkWindow);
       },
       1, 32},
      {"jam", true, 64, automation_bound(2), automation_longest, fixed(9),
       [](std::uint64_t l, std::uint64_t d) { return jam_v2_match_cost(kPlainWalkWindow, l, d); }, false,
       [](const Bytes& d) { return optimal_parse_jam_v2(d, build_pair_chains(d), kPlainWalkWindow, kPlainWalkWindow); },
       2},
      {"imploder", false, 64, before_end(20480), earlier(255), fixed(8), imploder_match_cost, false,
       [](const Bytes& d) { return optimal_parse_imploder(d, build_earlier_pair_chains(d)); }},
      {"dbug10", false, 64, before_end(4096), earlier(256), fixed(9), dbug_v10_match_cost, false,
       [](const Bytes& d) { return optimal_parse_dbug_v10(d, build_earlier_pair_chains(d)); }},
      {"dbug20", false, 64, before_end(4096), earlier(71), fixed(10), dbug_v20_match_cost, false,
       [](const Bytes& d) { return optimal_parse_dbug_v20(d, build_earlier_pair_chains(d)); }},
      {"pompey", false, 128, before_end(65535), earlier(256),
       [](const Bytes& d, std::uint64_t p) -> std::uint64_t {
         // The same prices as in brute_models; the two have to be changed together.
         const std::uint8_t b = d[p];
         return b == 0 ? 5 : (b & (b - 1)) == 0 || (p > 0 && d[p - 1] == b) ? 7 : 9;
       },
       pompey_match_cost, true,
       [](const Bytes& d) { return optimal_parse_pompey(d, build_earlier_pair_chains(d)); }},
      {"sentry", true, 64,
       [](std::uint64_t n, std::uint64_t p) { return p + 1 < n ? std::min<std::uint64_t>(n - 1 - p, 8192) : 0; },
       [](const Bytes& d, std::uint64_t p, std::uint64_t m, std::uint64_t) {
         return std::min({d.size() - p, d.size() - 1 - m, std::size_t{562}});
       },
       fixed(9), sentry_match_cost, false,
       [](const Bytes& d) { return optimal_parse_sentry(d, build_pair_chains(d)); }},
      {"atomik33", true, 64, [](std::uint64_t n, std::uint64_t p) { return std::min<std::uint64_t>(n - p, 32767); },
       [](const Bytes& d, std::uint64_t, std::uint64_t m, std::uint64_t) {
         return std::min<std::uint64_t>(d.size() - m, 16224);
       },
       fixed(9), atomik_v33_match_cost, false,
       [](const Bytes& d) { return optimal_parse_atomik_v33(d, build_pair_chains(d)); }},
      {"atomik35", true, 64, [](std::uint64_t n, std::uint64_t p) { return std::min<std::uint64_t>(n - p, 16224); },
       [](const Bytes& d, std::uint64_t p, std::uint64_t m, std::uint64_t) {
         return std::min({d.size() - m, d.size() - p, std::size_t{1023}});
       },
       fixed(9), atomik_v35_match_cost, false,
       [](const Bytes& d) { return optimal_parse_atomik_v35(d, build_pair_chains(d), 0, d.size()); }},
  };
}

// Inputs with long runs and many equal sources, where matches reach the
// longest lengths and chains fill up.
std::vector<Bytes> walk_inputs() {
  std::mt19937_64 rng(1173);
  std::vector<Bytes> out;
  for (int round = 0; round < 12; ++round) {
    Bytes d(rng() % 600);
    const unsigned alphabet = 2 + round % 3;
    for (std::uint8_t& b : d) b = static_cast<std::uint8_t>(rng() % alphabet);
    // A run of up to 300 zeros at a random place, longer than the 255 or 256 bytes some of the
    // formats can take in one match.
    if (round % 3 == 0 && !d.empty()) {
      const std::size_t at = rng() % d.size();
      std::fill(d.begin() + static_cast<std::ptrdiff_t>(at),
                d.begin() + static_cast<std::ptrdiff_t>(std::min(d.size(), at + 300)), 0);
    }
    if (round % 4 == 1) {
      // Sets the high half of each byte to the number of its 300-byte block. The random values fit
      // in the low half, so bytes on either side of position 300 are never equal and no match
      // crosses over.
      for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(d[i] | ((i / 300) << 4));
    }
    out.push_back(std::move(d));
  }
  Bytes runs;
  // Since 350 is a multiple of 7, the second 350 bytes equal the first. Each half is 290 zeros and
  // then 60 bytes counting modulo 7, so a long run and a distant long repeat compete.
  for (std::size_t i = 0; i < 700; ++i) runs.push_back(static_cast<std::uint8_t>(i % 350 < 290 ? 0 : i % 7));
  out.push_back(std::move(runs));
  // A repeat of period 5, broken once: pairs recur every 5 bytes.
  Bytes period;
  for (std::size_t i = 0; i < 900; ++i) period.push_back(static_cast<std::uint8_t>(i == 610 ? 9 : i % 5));
  out.push_back(std::move(period));
  // Three bytes at 650 seen at distances 400 and 600. For Imploder 400 has
  // no code for a length of 3 (it lies between the class's second and third
  // distance ranges) and 600 has: the nearer entry must not stand for the
  // farther one there.
  Bytes gap(700);
  // Values from 16 to 175, so the second and third byte of the sequence placed below, and the
  // bytes set after it, cannot occur by chance.
  for (std::uint8_t& b : gap) b = static_cast<std::uint8_t>(rng() % 160 + 16);
  for (const std::size_t at : {50, 250, 650}) std::copy_n("\xA1\xB2\xC3", 3, gap.begin() + static_cast<std::ptrdiff_t>(at));
  // Three different bytes after the three copies end each match at exactly 3 bytes.
  gap[53] = 0xD4;
  gap[253] = 0xE5;
  gap[653] = 0xF6;
  out.push_back(std::move(gap));
  return out;
}

TEST(OptimalParse, SkippedChainEntriesChangeNoToken) {
  const auto inputs = walk_inputs();
  for (const PlainWalk& w : plain_walks()) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const Bytes& d = inputs[i];
      // The chains must run the same way as the sources; otherwise the distances in the walk would
      // wrap around.
      PlainWalkModel model{w, d, w.later ? build_pair_chains(d) : build_earlier_pair_chains(d)};
      // Tokens are compared rather than bits, so a skipped entry that changed only the choice
      // between equal totals would show as well.
      ASSERT_EQ(tokens_text(w.parse(d)), tokens_text(optimal_parse(d, model))) << w.name << " input " << i;
    }
  }
}

TEST(OptimalParse, EveryEntryOnTinyInputs) {
  for (const BruteModel& m : brute_models()) {
    EXPECT_TRUE(m.parse({}).empty()) << m.name;
    EXPECT_EQ(tokens_text(m.parse({0x41})), "L0") << m.name;
    // The last position has no second byte, so no match starts there.
    EXPECT_EQ(tokens_text(m.parse({0x41, 0x41})), "L0 L1") << m.name;
  }
  // Fire and ICE are not among the brute-force models, so their empty and one-byte inputs are
  // tried here.
  EXPECT_TRUE(optimal_parse_fire({}, {}, 100).empty());
  EXPECT_TRUE(optimal_parse_ice_v240({}, {}, 8499).empty());
  const Bytes one{0x41};
  EXPECT_EQ(tokens_text(optimal_parse_fire(one, build_pair_chains(one), 100)), "L0");
  EXPECT_EQ(tokens_text(optimal_parse_ice_v240(one, build_pair_chains(one), 8499)), "L0");
}

TEST(OptimalParse, SourcesOfEachModel) {
  // Sentry never copies from the last byte: a run of five ends in a literal
  // pair, and the last two positions have no candidates.
  const Bytes run(5, 0x41);
  // At 0 the source at 1 may give 5 - 1 - 1 = 3 bytes. At 3 the only source left is the last byte,
  // which allows none.
  EXPECT_EQ(tokens_text(optimal_parse_sentry(run, build_pair_chains(run))), "M0:3/1 L3 L4");
  // Earlier-reference models copy over their own source.
  const Bytes long_run(40, 0x41);
  // One literal supplies the byte, and the match then reads what it has itself just written, 39
  // bytes from distance 1.
  EXPECT_EQ(tokens_text(optimal_parse_dbug_v10(long_run, build_earlier_pair_chains(long_run))), "L0 M1:39/1");
  EXPECT_EQ(tokens_text(optimal_parse_imploder(long_run, build_earlier_pair_chains(long_run))), "L0 M1:39/1");
}

// Fire: a one-byte fill only where it is strictly cheaper than the literal.
TEST(OptimalParse, FireOneByteFill) {
  struct Case {
    Bytes data;
    std::string tokens;
  };
  // A fill carries kFireFillDistance in place of a real distance, and that number appears in the
  // token text. At equal cost the literal stays, because a one-byte match does not win a tie.
  const Case cases[] = {
      {{0x41, 0x41, 0x42}, fmt::format("M0:1/{} L1 L2", kFireFillDistance)},  // 6 bits against 9
      {{0x01, 0x01, 0x42}, "L0 L1 L2"},                                             // 6 against 6
      {{0x00, 0x00, 0x42}, "L0 L1 L2"},                                             // 6 against 4
      {{0x41, 0x41}, "L0 L1"},                                                      // n = 2: no candidate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens_text(optimal_parse_fire(c.data, build_pair_chains(c.data), 100)), c.tokens);
  }
}

// Lists what Fire offers at a single position, before any choice is made. The default window is
// wider than the inputs passed here, so it excludes nothing.
std::vector<MatchCandidate> fire_candidates(const Bytes& d, std::uint64_t p, std::uint64_t window = 1000) {
  std::vector<MatchCandidate> list;
  fire_collect_candidates(d, build_pair_chains(d), window, p, list);
  return list;
}

std::vector<MatchCandidate> ice_candidates(const Bytes& d, std::uint64_t p) {
  std::vector<MatchCandidate> list;
  ice_v240_collect_candidates(d, build_pair_chains(d), p, list);
  return list;
}

TEST(FireCandidates, FillsAndPositionsWithout) {
  EXPECT_TRUE(fire_candidates({5, 5}, 0).empty());
  EXPECT_TRUE(fire_candidates({5, 5}, 1).empty());
  // n equal bytes: the longest fill at 0 leaves the last byte as its source.
  const Bytes same(50, 0x41);
  std::uint64_t longest_fill = 0;
  for (const MatchCandidate& c : fire_candidates(same, 0)) {
    if (c.distance == kFireFillDistance) longest_fill = std::max(longest_fill, c.length);
    if (c.distance != kFireFillDistance) {
      // Outside fills, Fire's distance counts from the end of the match to the start of the
      // source. At position 0 the source therefore ends at length + distance + length, which must
      // lie within the data.
      EXPECT_LE(c.length + c.distance + c.length, same.size());
    }
  }
  EXPECT_EQ(longest_fill, 48u);
  EXPECT_TRUE(fire_candidates(same, 49).empty());
}

TEST(IceCandidates, RepeatsAndPositionsWithout) {
  const Bytes text{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'};
  // The pair "ca" at 2 comes again at 5, while "ab" at 6 has no later occurrence and 7 is the last
  // byte.
  EXPECT_FALSE(ice_candidates(text, 2).empty());
  EXPECT_TRUE(ice_candidates(text, 6).empty());
  EXPECT_TRUE(ice_candidates(text, 7).empty());
  // 20 equal bytes: every scanned byte equal, 19 seen, o = 18.
  const Bytes same(20, 0x41);
  std::vector<MatchCandidate> repeats;
  for (const MatchCandidate& c : ice_candidates(same, 0)) {
    if (c.distance == 0) repeats.push_back(c);
  }
  // The order in which candidates are offered is not under test. Sorting also brings equal entries
  // together, which the removal of duplicates below depends on.
  std::sort(repeats.begin(), repeats.end(), [](auto& a, auto& b) { return a.length < b.length; });
  std::vector<MatchCandidate> expected;
  for (std::uint64_t k = 2; k <= 9; ++k) expected.push_back({k, 0});
  expected.push_back({18, 0});
  // Patterns of period 2 to 16 may offer offset 0 as well; the repeats are
  // these, the first of each length.
  repeats.erase(std::unique(repeats.begin(), repeats.end()), repeats.end());
  EXPECT_EQ(repeats, expected);
}

// Chain entries inside the fill (Fire) or repeat (ICE 2.40) of the position
// are passed over: the only sources offered besides the fills and repeats
// are those of the period patterns.
TEST(FireAndIceCandidates, ChainEntriesInsideTheRunArePassedOver) {
  Bytes d(22, 'A');
  // Letters that each occur once, so no pair outside the run recurs and adds sources of its own.
  for (char c : std::string("BCDEFGHIJ")) d.push_back(static_cast<std::uint8_t>(c));
  std::set<std::uint64_t> fire_sources;
  for (const MatchCandidate& c : fire_candidates(d, 0)) {
    // Turns the stored offset back into the position of the source, which for position 0 is length
    // + distance.
    if (c.distance != kFireFillDistance) fire_sources.insert(c.length + c.distance);
  }
  EXPECT_EQ(fire_sources, (std::set<std::uint64_t>{12, 16}));
  std::set<std::uint64_t> ice_sources;
  for (const MatchCandidate& c : ice_candidates(d, 0)) {
    // ICE's offset is one greater than Fire's for the same source, hence the 1 taken off.
    if (c.distance != 0) ice_sources.insert(c.length + c.distance - 1);
  }
  EXPECT_EQ(ice_sources, (std::set<std::uint64_t>{12, 16}));
}

// Fire's parse weighs one length per stretch of equal cost; offered every
// length of every source instead (the candidates as listed above), the
// tokens must come out the same, ties included. The inputs hold fills and
// short periods longer than the 340 bytes a match takes, and sources in
// each offset range.
struct EveryLengthFireModel {
  const Bytes& data;
  std::vector<std::int32_t> chains;
  std::uint64_t window;
  // Greater than any input here, so no candidate is cut.
  std::uint64_t clamp = 69903;
  // Has to be 1 for the one-byte fill to be weighed at all.
  std::uint64_t shortest = 1;
  std::uint64_t literal_cost(std::uint64_t p) const { return fire_literal_cost(data[p]); }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return fire_match_cost(l, d); }
  // Ignores the cost table, so nothing is left out on the ground that a cheaper candidate is
  // already known.
  void collect(std::uint64_t p, const MinCostTable&, std::vector<MatchCandidate>& list) const {
    fire_collect_candidates(data, chains, window, p, list);
  }
};

TEST(OptimalParse, FireStretchesChangeNoToken) {
  std::vector<Bytes> inputs = walk_inputs();
  inputs.emplace_back(900, 0);
  Bytes periods;
  for (std::size_t i = 0; i < 1500; ++i) {
    // Period 3 for 700 bytes, then period 16, with all values raised by one after 1200 so that the
    // second pattern changes partway.
    periods.push_back(static_cast<std::uint8_t>(i < 700 ? i % 3 : i % 16 + (i > 1200)));
  }
  inputs.push_back(std::move(periods));
  // Repeats 10, 200, 3,000 and 5,000 bytes back.
  std::mt19937_64 rng(4368);
  Bytes far(5300);
  for (std::uint8_t& b : far) b = static_cast<std::uint8_t>(rng() % 200);
  for (const std::size_t back : {10u, 200u, 3000u, 5000u}) {
    // Puts the copies at 5000, 5005, 5075 and 5125, so the last one ends at 5155, within the 5300
    // bytes.
    const std::size_t at = 5000 + back / 40;
    const auto from = far.begin() + static_cast<std::ptrdiff_t>(at - back);
    std::copy_n(from, 30, far.begin() + static_cast<std::ptrdiff_t>(at));
  }
  inputs.push_back(std::move(far));
  // Bytes of every literal cost with copies of what came before, near and
  // far: the node costs then fall and rise within a match, so a match that
  // stops short of its longest can win, also inside one stretch of cost.
  static constexpr std::uint8_t kLiteralCosts[] = {0, 1, 2, 4, 8, 0x41, 0x42, 0x43, 0xFF};
  for (int seed = 0; seed < 8; ++seed) {
    std::mt19937_64 r(static_cast<std::uint64_t>(seed));
    Bytes d;
    const std::size_t size = 200 + r() % 800;
    while (d.size() < size) {
      if (d.size() > 40 && r() % 2 == 0) {
        const std::size_t back = 3 + r() % (seed % 2 ? 30 : 300);
        const std::size_t len = 3 + r() % 40;
        if (back < d.size()) {
          // Copies byte by byte from a data end that moves along, so a length above the distance
          // repeats the pattern: 3 back and 10 long writes the last three bytes over and over.
          for (std::size_t k = 0; k < len; ++k) d.push_back(d[d.size() - back]);
          continue;
        }
      }
      // Seed 0 draws from the first two values only, seed 7 from all nine.
      d.push_back(kLiteralCosts[r() % (2 + seed % 8)]);
    }
    inputs.push_back(std::move(d));
  }
  // The first window shuts out many of the repeats, the second is wider than any input.
  for (const std::uint64_t window : {std::uint64_t{100}, std::uint64_t{69904}}) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const Bytes& d = inputs[i];
      EveryLengthFireModel model{d, build_pair_chains(d), window};
      ASSERT_EQ(tokens_text(optimal_parse_fire(d, model.chains, window)), tokens_text(optimal_parse(d, model)))
          << "window " << window << " input " << i;
    }
  }
}

TEST(OptimalParse, InputLimit) {
  EXPECT_TRUE(check_optimal_parse_input(kOptimalParseInputLimit, "Fire"));
  // The limit itself is still accepted; one byte more is refused, with the format's name in the
  // message.
  const auto refused = check_optimal_parse_input(kOptimalParseInputLimit + 1, "Fire");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PackError(pack_errors::PackFailed{"Fire optimal parse takes inputs of at most 16 MiB"}));
}

TEST(OptimalParse, EarlierPairChains) {
  const Bytes d{0x41, 0x42, 0x41, 0x42, 0x41};
  // The pairs at 2 and 3 lead back to their earlier occurrences at 0 and 1. The final -1 stands
  // for the last byte, which begins no pair.
  EXPECT_EQ(build_earlier_pair_chains(d), (std::vector<std::int32_t>{-1, -1, 0, 1, -1}));
  EXPECT_TRUE(build_earlier_pair_chains({}).empty());
}

}  // namespace
}  // namespace vq::pack
