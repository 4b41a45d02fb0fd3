// One greedy and one optimal parse over the chains of two-byte hashes,
// for the families of gamma_lz.hpp.
#include "packers/gamma_lz.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "optimal/match_support.hpp"
#include "packers/match_chains.hpp"

namespace vq::pack {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint64_t kFarthest = 65536;
constexpr ChainScan kGreedyScan{.window = kFarthest, .longest = 65536, .candidates = 32};
constexpr std::uint64_t kOptimalLongest = 1024;
constexpr unsigned kOptimalCandidates = 64;
constexpr std::uint64_t kLiteralBits = 9;

// Bits of the gamma code of v: two for each bit below the leading one, then
// the stop bit.
std::uint64_t gamma_bits(std::uint64_t v) { return 2 * static_cast<std::uint64_t>(std::bit_width(v)) - 1; }

// The flag bit and the gamma code of length - 1.
std::uint64_t length_bits(std::uint64_t length) { return 1 + gamma_bits(length - 1); }

// The match length at each candidate distance, carried from the position
// before: a length known to end at a mismatch (or the input's end) only
// shrinks by one, and one cut at the cap needs one more comparison. On runs
// and repeated blocks every candidate is met again one position on, and
// the optimal parse would otherwise compare up to the cap for each.
class LengthMemo {
 public:
  explicit LengthMemo(ByteSpan in) : in_(in), rows_(std::min<std::uint64_t>(in.size(), kFarthest) + 1) {}

  std::uint64_t length(std::uint64_t j, std::uint64_t k, std::uint64_t cap) {
    Row& r = rows_[k - j];
    std::uint64_t start = 0;
    if (std::uint64_t{r.at} + 1 == k && r.length > 0) {
      if (r.exact) {
        r = Row{static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(r.length - 1), true};
        return std::min<std::uint64_t>(r.length, cap);
      }
      start = std::min<std::uint64_t>(r.length - 1, cap);
    }
    const std::uint64_t l = start + match_length_at(in_, j + start, k + start, cap - start);
    r = Row{static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(l), l < cap || cap == in_.size() - k};
    return l;
  }

 private:
  // Eight bytes a row: the rows are met in the order of the chains'
  // distances, all over the window, and their loads are most of the
  // parse's time. Positions are below 4 GiB - 1 (the chains' own bound)
  // and lengths at most the optimal parse's cap.
  struct Row {
    std::uint32_t at = std::numeric_limits<std::uint32_t>::max() - 1;
    std::uint16_t length = 0;
    bool exact = false;
  };
  static_assert(kOptimalLongest <= std::numeric_limits<std::uint16_t>::max());
  ByteSpan in_;
  std::vector<Row> rows_;
};

// The costs of the optimal parse, leaves of a tree of maxima, so that the
// positions of a range whose cost lies above a new one are found without
// looking at the others: on runs and repeats most of a long range is
// already reached as cheaply. Costs only fall.
class CostTree {
 public:
  explicit CostTree(std::uint64_t positions) {
    while (leaves_ < positions) leaves_ *= 2;
    tree_.assign(2 * leaves_, std::numeric_limits<std::uint64_t>::max());
  }
  std::uint64_t operator[](std::uint64_t x) const { return tree_[leaves_ + x]; }
  void lower(std::uint64_t x, std::uint64_t cost) {
    std::size_t i = leaves_ + x;
    tree_[i] = cost;
    for (i /= 2; i > 0; i /= 2) {
      const std::uint64_t most = std::max(tree_[2 * i], tree_[2 * i + 1]);
      if (tree_[i] == most) break;
      tree_[i] = most;
    }
  }
  // Calls `visit(x)` for each x of [lo, hi] whose cost is above `cost`,
  // in increasing order.
  template <class Visit>
  void above(std::uint64_t lo, std::uint64_t hi, std::uint64_t cost, Visit&& visit) {
    if (hi - lo < kDirect) {
      for (std::uint64_t x = lo; x <= hi; ++x) {
        if (cost < tree_[leaves_ + x]) visit(x);
      }
      return;
    }
    descend(1, 0, leaves_ - 1, lo, hi, cost, visit);
  }

 private:
  static constexpr std::uint64_t kDirect = 32;  // shorter ranges are read directly
  template <class Visit>
  void descend(std::size_t node, std::uint64_t from, std::uint64_t to, std::uint64_t lo, std::uint64_t hi,
               std::uint64_t cost, Visit& visit) {
    if (to < lo || from > hi || tree_[node] <= cost) return;
    if (from == to) {
      visit(from);
      return;
    }
    const std::uint64_t mid = from + (to - from) / 2;
    descend(2 * node, from, mid, lo, hi, cost, visit);
    descend(2 * node + 1, mid + 1, to, lo, hi, cost, visit);
  }

  std::uint64_t leaves_ = 1;
  std::vector<std::uint64_t> tree_;
};
}  // namespace

std::uint64_t gamma_lz_offset_gamma(std::uint64_t d) { return gamma_bits(d); }

std::uint64_t gamma_lz_offset_split(std::uint64_t d) {
  if (d <= 256) return 9;
  return 1 + gamma_bits((d - 1) >> 8) + 8;
}

// The positions a match covers are entered too, so later matches can start
// inside it.
std::vector<GammaLzToken> gamma_lz_greedy_parse(ByteSpan in) {
  const std::uint64_t n = in.size();
  std::vector<GammaLzToken> tokens;
  HashChains<PairHashKey> chains(in);
  for (std::uint64_t i = 0; i < n;) {
    const ChainMatch m = n - i < 2 ? ChainMatch{} : chains.nearest(i, kGreedyScan);
    chains.insert(i);
    if (m.length == 0) {
      tokens.push_back(GammaLzToken{});
      ++i;
      continue;
    }
    tokens.push_back(GammaLzToken{m.length, m.distance});
    for (std::uint64_t p = i + 1; p < i + m.length; ++p) chains.insert(p);
    i += m.length;
  }
  return tokens;
}

// Relaxes every position in order. The chain meets candidates nearest
// first, so their offset costs never fall along it: the first candidate
// that reaches a length L has the least cost for L, and is the entry the
// candidate-by-candidate relaxation leaves, since a later candidate
// replaces only at a strictly lower cost. Only the candidates longer than
// every one before them offer lengths, each those above the previous one's;
// across positions the same strict rule keeps earlier ones.
std::vector<GammaLzToken> gamma_lz_optimal_parse(ByteSpan in, GammaLzOffsetBits offset_bits) {
  const std::uint64_t n = in.size();
  struct Reach {
    std::uint64_t length;
    std::uint64_t offset_cost;
    std::uint32_t distance;
  };
  CostTree cost(n + 1);
  std::vector<std::uint32_t> step_length(n + 1, 0);
  std::vector<std::uint32_t> step_distance(n + 1, 0);
  cost.lower(0, 0);
  HashChains<PairHashKey> chains(in);
  LengthMemo memo(in);
  std::vector<Reach> reaches;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t here = cost[k];
    if (here + kLiteralBits < cost[k + 1]) {
      cost.lower(k + 1, here + kLiteralBits);
      step_length[k + 1] = 1;
      step_distance[k + 1] = 0;
    }
    if (n - k < 2) continue;
    const std::uint64_t cap = std::min(n - k, kOptimalLongest);
    reaches.clear();
    // Every entry walked counts, also one that only shares the hash; none
    // after one of the longest length is longer.
    unsigned seen = 0;
    for (std::uint32_t j = chains.first(k); j != kNoChainEntry && seen < kOptimalCandidates; j = chains.next(j), ++seen) {
      if (k - j > kFarthest) break;
      // Only a candidate longer than the last reach offers lengths, and it
      // must agree at that reach's length: one that differs there is passed
      // over without its memo row (which, left as it was, is only recounted
      // where it is met next).
      if (!reaches.empty() && in[j + reaches.back().length] != in[k + reaches.back().length]) continue;
      const std::uint64_t l = memo.length(j, k, cap);
      if (l >= 2 && (reaches.empty() || l > reaches.back().length)) {
        reaches.push_back(Reach{l, offset_bits(k - j), static_cast<std::uint32_t>(k - j)});
        if (l == cap) break;
      }
    }
    chains.insert(k);
    std::uint64_t shorter = 1;
    for (const Reach& r : reaches) {
      // The lengths whose gamma codes are equally long share one cost.
      for (std::uint64_t top = r.length; top > shorter;) {
        const unsigned width = static_cast<unsigned>(std::bit_width(top - 1));
        const std::uint64_t low = std::max<std::uint64_t>(shorter + 1, (std::uint64_t{1} << (width - 1)) + 1);
        const std::uint64_t c = here + length_bits(top) + r.offset_cost;
        cost.above(k + low, k + top, c, [&](std::uint64_t x) {
          cost.lower(x, c);
          step_length[x] = static_cast<std::uint32_t>(x - k);
          step_distance[x] = r.distance;
        });
        top = low - 1;
      }
      shorter = r.length;
    }
  }
  std::vector<GammaLzToken> tokens;
  for (std::uint64_t x = n; x > 0; x -= step_length[x]) tokens.push_back(GammaLzToken{step_length[x], step_distance[x]});
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

}  // namespace vq::pack
