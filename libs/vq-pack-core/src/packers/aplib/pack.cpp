// The aPLib encoder: the greedy ("fast") and the cost-optimal parse, the
// stream they are written into and the "AP01" container around it.
//
// Both parses ask, at a position, for the nearest distance whose match
// reaches a given length, inside a band of distances. A suffix array of the
// whole input answers that without walking the window: the suffixes that
// share at least l bytes with the current one form one interval of ranks
// (found on a range-minimum tree over the neighbouring common prefixes), and
// a range-maximum tree over the ranks, filled with the positions that lie
// far enough back, gives the latest of them. Each answer costs O(log n), so
// the parses give the tokens of a search over every distance in
// O(n log n).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "optimal/match_support.hpp"
#include "packers/aplib/aplib_parse.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/aplib.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kAplibInputLimit = std::uint64_t{16} << 20;
constexpr std::uint32_t kAplibWindowLimit = 65536;
constexpr std::uint32_t kAplibFastLongest = 65535;
constexpr std::uint32_t kAplibOptimalLongest = 1024;

// A complete binary tree over n leaves (padded to a power of two) that
// keeps the least value of every node's leaves.
class AplibMinTree {
 public:
  AplibMinTree(std::vector<std::int32_t> leaves, std::int32_t pad) {
    size_ = std::bit_ceil(std::max<std::size_t>(leaves.size(), 1));
    t_.assign(2 * size_, pad);
    std::copy(leaves.begin(), leaves.end(), t_.begin() + static_cast<std::ptrdiff_t>(size_));
    for (std::size_t i = size_ - 1; i >= 1; --i) t_[i] = std::min(t_[2 * i], t_[2 * i + 1]);
  }

  // The least leaf of [lo, hi], lo <= hi.
  std::int32_t min(std::size_t lo, std::size_t hi) const {
    std::int32_t m = std::numeric_limits<std::int32_t>::max();
    for (lo += size_, hi += size_ + 1; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) m = std::min(m, t_[lo++]);
      if (hi & 1) m = std::min(m, t_[--hi]);
    }
    return m;
  }
  // The last leaf at or before `at` below `bound`, or -1.
  std::int64_t last_below(std::size_t at, std::int32_t bound) const {
    std::size_t i = at + size_;
    if (t_[i] < bound) return static_cast<std::int64_t>(at);
    for (; i > 1; i >>= 1) {
      if ((i & 1) && t_[i - 1] < bound) {
        i -= 1;
        while (i < size_) i = t_[2 * i + 1] < bound ? 2 * i + 1 : 2 * i;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }
  // The first leaf at or after `at` below `bound`, or -1.
  std::int64_t first_below(std::size_t at, std::int32_t bound) const {
    if (at >= size_) return -1;
    std::size_t i = at + size_;
    if (t_[i] < bound) return static_cast<std::int64_t>(at);
    for (; i > 1; i >>= 1) {
      if (!(i & 1) && t_[i + 1] < bound) {
        i += 1;
        while (i < size_) i = t_[2 * i] < bound ? 2 * i : 2 * i + 1;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }

 private:
  std::size_t size_ = 1;
  std::vector<std::int32_t> t_;
};

// The same shape keeping the greatest value; leaves start at -1 and are
// set one by one.
class AplibMaxTree {
 public:
  explicit AplibMaxTree(std::size_t n) {
    size_ = std::bit_ceil(std::max<std::size_t>(n, 1));
    t_.assign(2 * size_, -1);
  }

  // Sets leaf `at` to `value`, at least every value set before (positions
  // come in increasing order): it is then the greatest under every node on
  // the way up, which are written without reading their other halves.
  void set_latest(std::size_t at, std::int32_t value) {
    for (std::size_t i = at + size_; i >= 1; i >>= 1) t_[i] = value;
  }
  // The greatest leaf of [lo, hi], lo <= hi.
  std::int32_t max(std::size_t lo, std::size_t hi) const {
    std::int32_t m = -1;
    for (lo += size_, hi += size_ + 1; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) m = std::max(m, t_[lo++]);
      if (hi & 1) m = std::max(m, t_[--hi]);
    }
    return m;
  }
  // The last leaf before `at` of at least `bound`, or -1.
  std::int64_t last_at_least_before(std::size_t at, std::int32_t bound) const {
    std::size_t i = at + size_;
    for (; i > 1; i >>= 1) {
      if ((i & 1) && t_[i - 1] >= bound) {
        i -= 1;
        while (i < size_) i = t_[2 * i + 1] >= bound ? 2 * i + 1 : 2 * i;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }
  // The first leaf after `at` of at least `bound`, or -1.
  std::int64_t first_at_least_after(std::size_t at, std::int32_t bound) const {
    std::size_t i = at + size_;
    for (; i > 1; i >>= 1) {
      if (!(i & 1) && t_[i + 1] >= bound) {
        i += 1;
        while (i < size_) i = t_[2 * i] >= bound ? 2 * i : 2 * i + 1;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }

 private:
  std::size_t size_ = 1;
  std::vector<std::int32_t> t_;
};

// The two trees above over blocks of 64 leaves, with the leaves kept
// beside them: a search reads the leaves of its own block in order, and the
// tree of block values is small enough to stay in the cache, where a tree
// of every leaf took a cache miss at most of its levels for every position
// set and every search.
constexpr std::size_t kAplibBlockShift = 6;
constexpr std::size_t kAplibBlockSize = std::size_t{1} << kAplibBlockShift;

std::size_t aplib_block_count(std::size_t n) { return (n + kAplibBlockSize - 1) >> kAplibBlockShift; }

class AplibMinRanks {
 public:
  AplibMinRanks(std::vector<std::int32_t> leaves, std::int32_t pad)
      : leaves_(std::move(leaves)), blocks_(block_minima(leaves_, pad), pad) {}

  void prefetch(std::size_t at) const { __builtin_prefetch(leaves_.data() + at); }
  // The least leaf of [lo, hi], lo <= hi.
  std::int32_t min(std::size_t lo, std::size_t hi) const {
    std::int32_t m = std::numeric_limits<std::int32_t>::max();
    const std::size_t first = lo >> kAplibBlockShift;
    const std::size_t last = hi >> kAplibBlockShift;
    if (last - first < 2) {
      for (std::size_t i = lo; i <= hi; ++i) m = std::min(m, leaves_[i]);
      return m;
    }
    for (std::size_t i = lo; i < (first + 1) << kAplibBlockShift; ++i) m = std::min(m, leaves_[i]);
    m = std::min(m, blocks_.min(first + 1, last - 1));
    for (std::size_t i = last << kAplibBlockShift; i <= hi; ++i) m = std::min(m, leaves_[i]);
    return m;
  }
  // The last leaf at or before `at` below `bound`, or -1.
  std::int64_t last_below(std::size_t at, std::int32_t bound) const {
    const std::size_t block = at >> kAplibBlockShift;
    for (std::size_t i = at + 1; i-- > block << kAplibBlockShift;) {
      if (leaves_[i] < bound) return static_cast<std::int64_t>(i);
    }
    if (block == 0) return -1;
    const std::int64_t j = blocks_.last_below(block - 1, bound);
    if (j < 0) return -1;
    const auto start = static_cast<std::size_t>(j) << kAplibBlockShift;
    for (std::size_t i = std::min(leaves_.size(), start + kAplibBlockSize); i-- > start;) {
      if (leaves_[i] < bound) return static_cast<std::int64_t>(i);
    }
    return -1;
  }
  // The first leaf at or after `at` below `bound`, or -1.
  std::int64_t first_below(std::size_t at, std::int32_t bound) const {
    if (at >= leaves_.size()) return -1;
    const std::size_t block = at >> kAplibBlockShift;
    const std::size_t block_end = std::min(leaves_.size(), (block + 1) << kAplibBlockShift);
    for (std::size_t i = at; i < block_end; ++i) {
      if (leaves_[i] < bound) return static_cast<std::int64_t>(i);
    }
    if (block + 1 >= aplib_block_count(leaves_.size())) return -1;
    const std::int64_t j = blocks_.first_below(block + 1, bound);
    if (j < 0) return -1;
    const auto start = static_cast<std::size_t>(j) << kAplibBlockShift;
    for (std::size_t i = start; i < std::min(leaves_.size(), start + kAplibBlockSize); ++i) {
      if (leaves_[i] < bound) return static_cast<std::int64_t>(i);
    }
    return -1;
  }

 private:
  static std::vector<std::int32_t> block_minima(const std::vector<std::int32_t>& leaves, std::int32_t pad) {
    std::vector<std::int32_t> minima(aplib_block_count(leaves.size()), pad);
    for (std::size_t b = 0; b < minima.size(); ++b) {
      const std::size_t end = std::min(leaves.size(), (b + 1) << kAplibBlockShift);
      std::int32_t m = std::numeric_limits<std::int32_t>::max();
      for (std::size_t i = b << kAplibBlockShift; i < end; ++i) m = std::min(m, leaves[i]);
      minima[b] = m;
    }
    return minima;
  }

  std::vector<std::int32_t> leaves_;
  AplibMinTree blocks_;
};

// Leaves start at -1 and are set in increasing order of value.
class AplibMaxRanks {
 public:
  explicit AplibMaxRanks(std::size_t n) : leaves_(n, -1), blocks_(aplib_block_count(n)) {}

  void prefetch(std::size_t at) const { __builtin_prefetch(leaves_.data() + at); }
  void set_latest(std::size_t at, std::int32_t value) {
    leaves_[at] = value;
    blocks_.set_latest(at >> kAplibBlockShift, value);
  }
  // The greatest leaf of [lo, hi], lo <= hi.
  std::int32_t max(std::size_t lo, std::size_t hi) const {
    std::int32_t m = -1;
    const std::size_t first = lo >> kAplibBlockShift;
    const std::size_t last = hi >> kAplibBlockShift;
    if (last - first < 2) {
      for (std::size_t i = lo; i <= hi; ++i) m = std::max(m, leaves_[i]);
      return m;
    }
    for (std::size_t i = lo; i < (first + 1) << kAplibBlockShift; ++i) m = std::max(m, leaves_[i]);
    m = std::max(m, blocks_.max(first + 1, last - 1));
    for (std::size_t i = last << kAplibBlockShift; i <= hi; ++i) m = std::max(m, leaves_[i]);
    return m;
  }
  // The last leaf before `at` of at least `bound`, or -1.
  std::int64_t last_at_least_before(std::size_t at, std::int32_t bound) const {
    const std::size_t block = at >> kAplibBlockShift;
    for (std::size_t i = at; i-- > block << kAplibBlockShift;) {
      if (leaves_[i] >= bound) return static_cast<std::int64_t>(i);
    }
    const std::int64_t j = blocks_.last_at_least_before(block, bound);
    if (j < 0) return -1;
    const auto start = static_cast<std::size_t>(j) << kAplibBlockShift;
    for (std::size_t i = std::min(leaves_.size(), start + kAplibBlockSize); i-- > start;) {
      if (leaves_[i] >= bound) return static_cast<std::int64_t>(i);
    }
    return -1;
  }
  // The first leaf after `at` of at least `bound`, or -1.
  std::int64_t first_at_least_after(std::size_t at, std::int32_t bound) const {
    const std::size_t block = at >> kAplibBlockShift;
    const std::size_t block_end = std::min(leaves_.size(), (block + 1) << kAplibBlockShift);
    for (std::size_t i = at + 1; i < block_end; ++i) {
      if (leaves_[i] >= bound) return static_cast<std::int64_t>(i);
    }
    const std::int64_t j = blocks_.first_at_least_after(block, bound);
    if (j < 0) return -1;
    const auto start = static_cast<std::size_t>(j) << kAplibBlockShift;
    for (std::size_t i = start; i < std::min(leaves_.size(), start + kAplibBlockSize); ++i) {
      if (leaves_[i] >= bound) return static_cast<std::int64_t>(i);
    }
    return -1;
  }

 private:
  std::vector<std::int32_t> leaves_;
  AplibMaxTree blocks_;
};

// The rank of every suffix, by prefix doubling with two counting sorts a
// round: O(n log n). A suffix that is a prefix of another sorts first.
std::vector<std::int32_t> aplib_suffix_ranks(ByteSpan s, std::vector<std::int32_t>& sa) {
  const std::size_t n = s.size();
  sa.assign(n, 0);
  std::vector<std::int32_t> rank(n), next(n);
  std::vector<std::int32_t> count(std::max<std::size_t>(256, n) + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++count[s[i]];
  for (std::size_t c = 1; c < 256; ++c) count[c] += count[c - 1];
  for (std::size_t i = n; i-- > 0;) sa[static_cast<std::size_t>(--count[s[i]])] = static_cast<std::int32_t>(i);
  rank[static_cast<std::size_t>(sa[0])] = 0;
  for (std::size_t j = 1; j < n; ++j) {
    const auto a = static_cast<std::size_t>(sa[j - 1]);
    const auto b = static_cast<std::size_t>(sa[j]);
    rank[b] = rank[a] + (s[a] != s[b] ? 1 : 0);
  }
  std::size_t classes = static_cast<std::size_t>(rank[static_cast<std::size_t>(sa[n - 1])]) + 1;
  for (std::size_t k = 1; classes < n; k <<= 1) {
    // By the second half first: the suffixes too short to have one lead.
    std::size_t w = 0;
    for (std::size_t i = n > k ? n - k : 0; i < n; ++i) next[w++] = static_cast<std::int32_t>(i);
    for (std::size_t j = 0; j < n; ++j) {
      if (static_cast<std::size_t>(sa[j]) >= k) next[w++] = static_cast<std::int32_t>(static_cast<std::size_t>(sa[j]) - k);
    }
    std::fill(count.begin(), count.begin() + static_cast<std::ptrdiff_t>(classes), 0);
    for (std::size_t i = 0; i < n; ++i) ++count[static_cast<std::size_t>(rank[i])];
    for (std::size_t c = 1; c < classes; ++c) count[c] += count[c - 1];
    for (std::size_t j = n; j-- > 0;) {
      const auto i = static_cast<std::size_t>(next[j]);
      sa[static_cast<std::size_t>(--count[static_cast<std::size_t>(rank[i])])] = static_cast<std::int32_t>(i);
    }
    const auto second = [&](std::size_t i) { return i + k < n ? rank[i + k] : -1; };
    next[static_cast<std::size_t>(sa[0])] = 0;
    for (std::size_t j = 1; j < n; ++j) {
      const auto a = static_cast<std::size_t>(sa[j - 1]);
      const auto b = static_cast<std::size_t>(sa[j]);
      const bool same = rank[a] == rank[b] && second(a) == second(b);
      next[b] = next[a] + (same ? 0 : 1);
    }
    std::swap(rank, next);
    classes = static_cast<std::size_t>(rank[static_cast<std::size_t>(sa[n - 1])]) + 1;
  }
  return rank;
}

// The common prefix of the suffixes at ranks j - 1 and j, at j (0 at 0).
std::vector<std::int32_t> aplib_neighbour_prefixes(ByteSpan s, const std::vector<std::int32_t>& sa,
                                                   const std::vector<std::int32_t>& rank) {
  const std::size_t n = s.size();
  std::vector<std::int32_t> lcp(n, 0);
  std::size_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<std::size_t>(rank[i]);
    if (r == 0) {
      h = 0;
      continue;
    }
    const auto j = static_cast<std::size_t>(sa[r - 1]);
    while (i + h < n && j + h < n && s[i + h] == s[j + h]) ++h;
    lcp[r] = static_cast<std::int32_t>(h);
    if (h > 0) --h;
  }
  return lcp;
}

// The match index: ranks, common prefixes and one position tree per lag,
// each holding the positions at least that lag behind the current one.
class AplibMatchIndex {
 public:
  AplibMatchIndex(ByteSpan data, std::span<const std::uint32_t> lags) : prefixes_({}, 0) {
    std::vector<std::int32_t> sa;
    rank_ = aplib_suffix_ranks(data, sa);
    prefixes_ = AplibMinRanks(aplib_neighbour_prefixes(data, sa, rank_), 0);
    for (const std::uint32_t lag : lags) lags_.push_back({lag, AplibMaxRanks(data.size())});
  }

  // Each tree takes the positions up to p - lag.
  void advance_to(std::uint64_t p) {
    for (AplibLagTree& t : lags_) {
      if (p < t.lag) continue;
      for (; t.filled <= p - t.lag; ++t.filled) {
        t.tree.set_latest(static_cast<std::size_t>(rank_[t.filled]), static_cast<std::int32_t>(t.filled));
      }
    }
  }

  // Asks the cache early for what position p will read and set: its own
  // rank's leaves and the ranks that enter the trees there, each a miss of
  // its own otherwise, which the search cannot overlap.
  void prefetch(std::uint64_t p) const {
    if (p >= rank_.size()) return;
    const auto r = static_cast<std::size_t>(rank_[p]);
    prefixes_.prefetch(r);
    for (const AplibLagTree& t : lags_) {
      t.tree.prefetch(r);
      if (p >= t.lag) t.tree.prefetch(static_cast<std::size_t>(rank_[p - t.lag]));
    }
  }

  // The ranks of the suffixes that share at least `length` (1 or more)
  // bytes with the one at p: one interval, the same for every tree.
  struct Ranks {
    std::size_t lo;
    std::size_t hi;
  };
  Ranks sharing(std::uint64_t p, std::uint64_t length) const {
    const auto r = static_cast<std::size_t>(rank_[p]);
    const auto bound = static_cast<std::int32_t>(length);
    // Rank 0's leaf is 0, below any length: the search always stops.
    const auto lo = static_cast<std::size_t>(prefixes_.last_below(r, bound));
    const std::int64_t after = prefixes_.first_below(r + 1, bound);
    std::size_t hi = rank_.size() - 1;
    if (after >= 0) hi = std::min(hi, static_cast<std::size_t>(after) - 1);
    return {lo, hi};
  }
  // The latest position of tree `which` among those ranks, or -1.
  std::int64_t latest_in(std::size_t which, Ranks ranks) const { return lags_[which].tree.max(ranks.lo, ranks.hi); }

  // The latest position in tree `which` whose suffix shares at least
  // `length` (1 or more) bytes with the one at p, or -1.
  std::int64_t latest(std::size_t which, std::uint64_t p, std::uint64_t length) const {
    return latest_in(which, sharing(p, length));
  }

  // The longest common prefix of the suffix at p with any suffix at
  // `from` or later that tree `which` holds: the nearest ranks on both
  // sides bound it.
  std::uint64_t longest_since(std::size_t which, std::uint64_t p, std::uint64_t from) const {
    const auto r = static_cast<std::size_t>(rank_[p]);
    const auto bound = static_cast<std::int32_t>(from);
    const AplibMaxRanks& tree = lags_[which].tree;
    std::uint64_t best = 0;
    if (const std::int64_t a = tree.last_at_least_before(r, bound); a >= 0) {
      best = std::max<std::uint64_t>(best, static_cast<std::uint64_t>(prefixes_.min(static_cast<std::size_t>(a) + 1, r)));
    }
    if (const std::int64_t b = tree.first_at_least_after(r, bound); b >= 0) {
      best = std::max<std::uint64_t>(best, static_cast<std::uint64_t>(prefixes_.min(r + 1, static_cast<std::size_t>(b))));
    }
    return best;
  }

 private:
  struct AplibLagTree {
    std::uint64_t lag = 1;
    AplibMaxRanks tree;
    std::uint64_t filled = 0;  // positions below it are in the tree
  };
  std::vector<std::int32_t> rank_;
  AplibMinRanks prefixes_;
  std::vector<AplibLagTree> lags_;
};

std::uint64_t aplib_equal_run(ByteSpan data, std::uint64_t p, std::uint64_t q, std::uint64_t most) {
  std::uint64_t n = 0;
  while (n < most && data[p + n] == data[q + n]) ++n;
  return n;
}

// The nearest distance 1..min(p, 15) holding the byte at p, or 0.
std::uint32_t aplib_nibble_distance(ByteSpan data, std::uint64_t p) {
  const std::uint64_t most = std::min<std::uint64_t>(p, 15);
  for (std::uint32_t d = 1; d <= most; ++d) {
    if (data[p - d] == data[p]) return d;
  }
  return 0;
}

AplibToken aplib_single_token(ByteSpan data, std::uint64_t p) {
  if (data[p] == 0) return {AplibTokenKind::zero, 1, 0};
  if (const std::uint32_t d = aplib_nibble_distance(data, p); d != 0) return {AplibTokenKind::nibble, 1, d};
  return {AplibTokenKind::literal, 1, 0};
}

// A distance and its match length at one position.
struct AplibCandidate {
  std::uint32_t distance;
  std::uint32_t length;
};

// The bands of distances whose matches are weighed against each other:
// below 128, 128 to 1,279, 1,280 to 31,999, 32,000 on. Each band from the
// second on has an index tree holding the positions at least its first
// distance back; the first band's 127 distances are read directly, which
// costs less than the three tree searches of each of its matches.
struct AplibBand {
  std::uint32_t first;
  std::uint32_t last;
};
constexpr std::array<AplibBand, 4> kAplibBands{{{1, 127}, {128, 1279}, {1280, 31999}, {32000, kAplibWindowLimit}}};
constexpr std::array<std::uint32_t, 3> kAplibFarBandLags{128, 1280, 32000};

// The matches of the first band, nearest first, each longer than every
// nearer one, up to `most` bytes: a distance can only come next if it
// agrees at the byte where the longest so far ends, which most fail.
void aplib_near_band(ByteSpan data, std::uint64_t p, std::uint64_t last, std::uint64_t most,
                     std::vector<AplibCandidate>& out) {
  std::uint64_t best = 0;
  for (std::uint64_t d = 1; d <= last && best < most; ++d) {
    // The nearest distance from d on that agrees at that byte: the highest
    // address holding it in the stretch of distances d to last.
    const std::uint8_t* const from = data.data() + (p - last + best);
    const void* hit = memrchr(from, data[p + best], last - d + 1);
    if (hit == nullptr) break;
    d = p + best - static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    const std::uint64_t m = match_length_at(data, p, p - d, most);
    if (m <= best) continue;
    out.push_back({static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(m)});
    best = m;
  }
}

// Whether any of the 16 costs from `at` is above `cost`. The baseline
// x86-64 target has no unsigned compare or maximum of 32-bit lanes, and
// the plain loop became sixteen scalar steps; with the sign bits flipped the
// signed compare gives the unsigned order, four lanes at a time.
using AplibLanes = std::int32_t __attribute__((vector_size(16)));
constexpr std::uint64_t kAplibBlock = 16;
bool aplib_any_above(const std::uint32_t* at, std::uint32_t cost) {
  const AplibLanes bias = AplibLanes{} + std::numeric_limits<std::int32_t>::min();
  const AplibLanes bound = AplibLanes{} + static_cast<std::int32_t>(cost ^ 0x80000000u);
  AplibLanes any{};
  for (std::uint64_t k = 0; k < kAplibBlock; k += 4) {
    AplibLanes v;
    std::memcpy(&v, at + k, sizeof v);
    any |= (v ^ bias) > bound;
  }
  return (any[0] | any[1] | any[2] | any[3]) != 0;
}

// One node of the optimal parse, a position in one of its two states: how
// it was reached. Its cost lies in an array of its own, which is all that
// most relaxations read.
constexpr std::uint32_t kAplibUnreached = std::numeric_limits<std::uint32_t>::max();
struct AplibNode {
  std::uint32_t last_offset = 0;
  std::uint32_t distance = 0;
  std::uint16_t length = 0;
  AplibTokenKind kind = AplibTokenKind::literal;
  std::uint8_t from_state = 0;
};

}  // namespace

std::vector<AplibToken> aplib_parse_fast(ByteSpan data, std::uint32_t window) {
  const std::uint64_t n = data.size();
  std::vector<AplibToken> tokens;
  if (n < 2) return tokens;
  window = std::min(window, kAplibWindowLimit);
  const std::uint32_t lag[] = {1};
  AplibMatchIndex index(data, lag);
  bool after_match = false;
  std::uint64_t last_offset = 0;
  for (std::uint64_t p = 1; p < n;) {
    const std::uint64_t most = std::min<std::uint64_t>(n - p, kAplibFastLongest);
    if (!after_match && last_offset >= 1 && last_offset <= p) {
      const std::uint64_t run = aplib_equal_run(data, p, p - last_offset, most);
      if (run >= 2) {
        tokens.push_back({AplibTokenKind::repeat, static_cast<std::uint32_t>(run), static_cast<std::uint32_t>(last_offset)});
        after_match = true;
        p += run;
        continue;
      }
    }
    index.advance_to(p);
    const std::uint64_t reach = std::min<std::uint64_t>(window, p);
    std::uint64_t length = reach == 0 ? 0 : std::min(index.longest_since(0, p, p - reach), most);
    std::uint64_t distance = 0;
    if (length >= 2) distance = p - static_cast<std::uint64_t>(index.latest(0, p, length));
    if (length >= 2 && length <= 3 && distance <= 127) {
      tokens.push_back({AplibTokenKind::short_match, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
    } else if (length >= 2 && length >= aplib_shortest_normal(distance)) {
      tokens.push_back({AplibTokenKind::normal, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
    } else {
      tokens.push_back(length >= 2 ? AplibToken{} : aplib_single_token(data, p));
      after_match = false;
      ++p;
      continue;
    }
    last_offset = distance;
    after_match = true;
    p += length;
  }
  return tokens;
}

std::vector<AplibToken> aplib_parse_optimal(ByteSpan data, std::uint32_t window) {
  const std::uint64_t n = data.size();
  std::vector<AplibToken> tokens;
  if (n < 2) return tokens;
  window = std::min(window, kAplibWindowLimit);
  AplibMatchIndex index(data, kAplibFarBandLags);
  // The costs of each state side by side by position (state 0, then state
  // 1), so that the long runs of lengths a match offers read them in order;
  // a node sits at twice its position plus its state.
  const std::uint64_t row = n + 1;
  std::vector<std::uint32_t> costs(2 * row, kAplibUnreached);
  std::vector<AplibNode> nodes(2 * (n + 1));
  costs[1] = 0;
  std::array<std::vector<AplibCandidate>, 4> bands;
  constexpr std::uint64_t kAplibPrefetchAhead = 16;
  for (std::uint64_t p = 1; p < n; ++p) {
    index.prefetch(p + kAplibPrefetchAhead);
    index.advance_to(p);
    const std::uint64_t most = std::min<std::uint64_t>(n - p, kAplibOptimalLongest);
    // The matches that are longer than every nearer one of their group, in
    // order of distance. The band below 128 counts for every group, each
    // other band only for itself and the one from 128 on also counts the
    // bands nearer than it, which is the first one alone.
    // The far bands often start at one length, whose ranks are found once;
    // past a length no other suffix shares, no band has a match.
    std::uint64_t ranks_length = 0;
    AplibMatchIndex::Ranks ranks{0, 0};
    std::uint64_t unmatched_from = most + 1;
    std::uint64_t nearest_best = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      bands[b].clear();
      const AplibBand band = kAplibBands[b];
      if (band.first > window || band.first > p) continue;
      const std::uint64_t last = std::min<std::uint64_t>({band.last, window, p});
      if (b == 0) {
        aplib_near_band(data, p, last, most, bands[0]);
        if (!bands[0].empty()) nearest_best = bands[0].back().length;
        continue;
      }
      std::uint64_t length = std::max<std::uint64_t>(nearest_best + 1, aplib_shortest_normal(band.first));
      while (length <= most && length < unmatched_from) {
        if (length != ranks_length) {
          ranks = index.sharing(p, length);
          ranks_length = length;
          if (ranks.lo == ranks.hi) {
            unmatched_from = length;
            break;
          }
        }
        const std::int64_t q = index.latest_in(b - 1, ranks);
        if (q < 0 || p - static_cast<std::uint64_t>(q) > last) break;
        // The bytes themselves, a word at a time, are nearer at hand than
        // the rank of q and the prefixes between the two ranks.
        const std::uint64_t m = match_length_at(data, p, static_cast<std::uint64_t>(q), most);
        bands[b].push_back({static_cast<std::uint32_t>(p - static_cast<std::uint64_t>(q)), static_cast<std::uint32_t>(m)});
        length = m + 1;
      }
    }
    const std::uint32_t nibble = aplib_nibble_distance(data, p);
    for (std::uint8_t s = 0; s < 2; ++s) {
      const std::uint32_t base = costs[s * row + p];
      if (base == kAplibUnreached) continue;
      const AplibNode here = nodes[2 * p + s];
      const auto relax = [&](std::uint64_t length, std::uint8_t to_state, std::uint32_t bits, AplibTokenKind kind,
                             std::uint32_t distance, std::uint32_t last_offset) {
        const std::uint64_t at = p + length;
        const std::uint32_t cost = base + bits;
        if (cost >= costs[to_state * row + at]) return;
        costs[to_state * row + at] = cost;
        nodes[2 * at + to_state] = AplibNode{last_offset, distance, static_cast<std::uint16_t>(length), kind, s};
      };
      // The matches of every length `first` to `last` into state 1, whose
      // bits are `head` plus the gamma code of the length less `adjust`:
      // one cost for each stretch of one gamma width. Each length reaches a
      // node of its own, so a stretch is read sixteen costs at a time and
      // only those with a node the match makes cheaper are written.
      const auto relax_lengths = [&](std::uint64_t first, std::uint64_t last, std::uint32_t head, std::uint32_t adjust,
                                     AplibTokenKind kind, std::uint32_t distance) {
        std::uint32_t* const to = costs.data() + row + p;
        const auto improve = [&](std::uint64_t len, std::uint32_t cost) {
          if (cost >= to[len]) return;
          to[len] = cost;
          nodes[2 * (p + len) + 1] = AplibNode{distance, distance, static_cast<std::uint16_t>(len), kind, s};
        };
        for (std::uint64_t len = first; len <= last;) {
          const std::uint64_t width = std::bit_width(len - adjust) - 1;
          const std::uint64_t end = std::min<std::uint64_t>(last, (std::uint64_t{2} << width) - 1 + adjust);
          const std::uint32_t cost = base + head + 2 * static_cast<std::uint32_t>(width);
          for (; end - len + 1 >= kAplibBlock; len += kAplibBlock) {
            if (!aplib_any_above(to + len, cost)) continue;
            for (std::uint64_t j = 0; j < kAplibBlock; ++j) improve(len + j, cost);
          }
          for (; len <= end; ++len) improve(len, cost);
        }
      };
      relax(1, 0, 9, AplibTokenKind::literal, 0, here.last_offset);
      if (data[p] == 0) relax(1, 0, 7, AplibTokenKind::zero, 0, here.last_offset);
      if (nibble != 0) relax(1, 0, 7, AplibTokenKind::nibble, nibble, here.last_offset);
      // A normal match never beats, at a length the repeat reaches, the
      // repeat relaxed before it (at least 12 bits of offset against 4, and
      // a length code at most 2 bits shorter); nor, in its band, a nearer
      // match of that length (the same length code, an offset no longer).
      // Those lengths are passed over: they would write nothing.
      std::uint64_t repeat_reach = 0;
      const std::uint64_t l = here.last_offset;
      if (s == 0 && l >= 1 && l <= p) {
        const std::uint64_t run = match_length_at(data, p, p - l, most);
        if (run >= 2) {
          relax_lengths(2, run, 4, 0, AplibTokenKind::repeat, here.last_offset);
          repeat_reach = run;
        }
      }
      const std::uint32_t high_base = s == 0 ? 3 : 2;
      std::uint64_t short_best = 0;
      for (std::size_t b = 0; b < bands.size(); ++b) {
        std::uint64_t reach = repeat_reach;
        for (const AplibCandidate c : bands[b]) {
          if (b == 0 && c.length >= 2 && std::min<std::uint64_t>(c.length, 3) > short_best) {
            short_best = std::min<std::uint64_t>(c.length, 3);
            for (std::uint64_t len = 2; len <= short_best; ++len) {
              relax(len, 1, 11, AplibTokenKind::short_match, c.distance, c.distance);
            }
          }
          const std::uint64_t shortest = std::max<std::uint64_t>(aplib_shortest_normal(c.distance), reach + 1);
          if (c.length < shortest) continue;
          const std::uint32_t head = 10 + aplib_gamma_bits(c.distance / 256 + high_base);
          relax_lengths(shortest, c.length, head, aplib_length_adjust(c.distance), AplibTokenKind::normal, c.distance);
          reach = c.length;
        }
      }
    }
  }
  std::uint8_t s = costs[row + n] < costs[n] ? 1 : 0;
  for (std::uint64_t p = n; p > 1;) {
    const AplibNode& node = nodes[2 * p + s];
    tokens.push_back({node.kind, node.length, node.distance});
    s = node.from_state;
    p -= node.length;
  }
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

ByteVec aplib_emit_stream(ByteSpan data, std::span<const AplibToken> tokens) {
  ByteVec out;
  if (data.empty()) return out;
  out.reserve(data.size() + data.size() / 8 + 2);
  AplibBitWriter w(out);
  w.byte(data[0]);
  std::uint64_t p = 1;
  bool after_match = false;
  for (const AplibToken& t : tokens) {
    switch (t.kind) {
      case AplibTokenKind::literal:
        w.bit(0);
        w.byte(data[p]);
        break;
      case AplibTokenKind::zero:
      case AplibTokenKind::nibble:
        for (const unsigned b : {1u, 1u, 1u}) w.bit(b);
        for (int i = 3; i >= 0; --i) w.bit(t.distance >> i & 1);
        break;
      case AplibTokenKind::short_match:
        for (const unsigned b : {1u, 1u, 0u}) w.bit(b);
        w.byte(static_cast<std::uint8_t>(t.distance * 2 + t.length - 2));
        break;
      case AplibTokenKind::repeat:
        w.bit(1);
        w.bit(0);
        write_aplib_gamma(w, 2);
        write_aplib_gamma(w, t.length);
        break;
      case AplibTokenKind::normal:
        w.bit(1);
        w.bit(0);
        write_aplib_gamma(w, t.distance / 256 + (after_match ? 2 : 3));
        w.byte(static_cast<std::uint8_t>(t.distance & 0xFF));
        write_aplib_gamma(w, t.length - aplib_length_adjust(t.distance));
        break;
    }
    after_match = t.kind == AplibTokenKind::short_match || t.kind == AplibTokenKind::repeat ||
                  t.kind == AplibTokenKind::normal;
    p += t.length;
  }
  for (const unsigned b : {1u, 1u, 0u}) w.bit(b);
  w.byte(0);
  return out;
}

void AplibBitWriter::bit(unsigned b) {
  if (left_ == 0) {
    tag_at_ = out_.size();
    out_.push_back(0);
    left_ = 8;
  }
  --left_;
  out_[tag_at_] = static_cast<std::uint8_t>(out_[tag_at_] | (b & 1u) << left_);
}

void write_aplib_gamma(AplibBitWriter& writer, std::uint64_t value) {
  if (value < 2) return;
  const int top = static_cast<int>(std::bit_width(value)) - 1;
  for (int i = top - 1; i >= 0; --i) {
    writer.bit(static_cast<unsigned>(value >> i & 1));
    writer.bit(i > 0 ? 1 : 0);
  }
}

bool is_aplib_magic(ByteSpan input) {
  if (input.size() < 4) return false;
  const std::string_view m(reinterpret_cast<const char*>(input.data()), 4);
  return m == "AP01" || m == "AP32";
}

PackResult<AplibHeader> parse_aplib_header(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!is_aplib_magic(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const auto be32 = [&input](std::size_t at) {
    return static_cast<std::uint32_t>(input[at]) << 24 | static_cast<std::uint32_t>(input[at + 1]) << 16 |
           static_cast<std::uint32_t>(input[at + 2]) << 8 | input[at + 3];
  };
  return AplibHeader{be32(4), be32(8)};
}

void write_aplib_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t packed_len) {
  out.insert(out.end(), {'A', 'P', '0', '1'});
  for (const std::uint32_t v : {unpacked_len, packed_len}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

PackResult<ByteVec> pack_aplib_stream(ByteSpan input, const AplibOptions& options) {
  if (input.size() > kAplibInputLimit) return pack_failed("aPLib packing takes inputs of at most 16 MiB");
  const std::vector<AplibToken> tokens = options.level == AplibLevel::optimal
                                             ? aplib_parse_optimal(input, options.window)
                                             : aplib_parse_fast(input, options.window);
  return aplib_emit_stream(input, tokens);
}

PackResult<ByteVec> pack_aplib(ByteSpan input, const AplibOptions& options) {
  auto stream = pack_aplib_stream(input, options);
  if (!stream) return stream;
  ByteVec out;
  out.reserve(stream->size() + 12);
  write_aplib_header(out, static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream->size()));
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
