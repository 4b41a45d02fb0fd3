#include "optimal/engine.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "optimal/match_support.hpp"
#include "optimal/optimal_parse.hpp"
#include "packers/codec_support.hpp"

namespace vq::pack {
namespace {

// How the entries already walked spare the work of a later one. The walk
// runs by ascending distance, and where a model's cost of every length never
// falls as the distance grows, a length that a nearer entry reaches is at
// least as cheap there and wins the tie on distance: the farther entry can
// only matter beyond the longest match seen so far.
enum class ChainCover {
  none,     // every entry offers all its lengths
  entries,  // an entry no longer than one before it is passed over
  lengths,  // an entry offers only the lengths beyond those before it; the
            // model's lengths of one cost lie side by side, so a class cut at
            // that point keeps its true end
};

// The walk along the two-byte chain of buffer position h: each entry within
// the distance bound gives a match whose cost classes are offered.
struct ChainWalk {
  std::span<const std::uint8_t> buffer;
  std::span<const std::int32_t> chains;
  bool later = true;         // sources after h (else before it)
  std::size_t entries = 64;  // the most chain entries visited
  bool skip_adjacent = false;  // entries at distance 1 are passed over
  ChainCover cover = ChainCover::none;
  std::uint64_t cover_from = 1;  // entries below this distance neither cover nor are covered
};

// `ceiling` bounds the match of every entry; once a nearer entry reaches
// it, covering walks stop.
constexpr std::uint64_t kNoCeiling = ~std::uint64_t{0};

template <class Longest, class Cost>
void walk_chain(const ChainWalk& w, std::uint64_t p, std::uint64_t h, std::uint64_t max_distance,
                std::uint64_t ceiling, Longest&& longest, Cost&& cost, const MinCostTable& table,
                std::vector<MatchCandidate>& list) {
  if (h >= w.chains.size()) optimal_invariant_broken();
  std::uint64_t covered = 1;
  std::int32_t m = w.chains[h];
  for (std::size_t seen = 0; m >= 0 && seen < w.entries; ++seen) {
    const auto source = static_cast<std::uint64_t>(m);
    if (source >= w.chains.size() || source == h || (w.later ? source < h : source > h)) optimal_invariant_broken();
    const std::uint64_t distance = w.later ? source - h : h - source;
    if (distance > max_distance) break;
    if (!(w.skip_adjacent && distance < 2)) {
      const std::uint64_t most = longest(source, distance);
      const std::uint64_t length = match_length_at(w.buffer, h, source, most);
      const bool covering = w.cover != ChainCover::none && distance >= w.cover_from;
      if (!covering) {
        if (length >= 2) add_cost_class_candidates(p, distance, 2, length, cost, table, list);
      } else if (length > covered) {
        const std::uint64_t lowest = w.cover == ChainCover::lengths ? std::max<std::uint64_t>(2, covered + 1) : 2;
        add_cost_class_candidates(p, distance, lowest, length, cost, table, list);
        covered = length;
        if (covered >= ceiling) break;
      }
    }
    m = w.chains[source];
  }
}

// ---- The chain-walk models.

struct LaterModel {
  std::span<const std::uint8_t> data;
  ChainWalk walk;
};

// Periods up to this one keep every offset field of their multiples in the
// cheapest offset class (below 32).
constexpr std::uint64_t kAutomationPeriodMultiples = 32;

struct AutomationModel : LaterModel {
  std::uint64_t window;
  std::uint64_t max_distance;
  bool jam;  // JAM V2: one bit cheaper pairs, no adjacent sources
  std::uint64_t clamp = 1023;
  std::uint64_t shortest = 2;
  // The repeat of the last position's period, kept for its left neighbour.
  mutable std::uint64_t repeat_at = ~std::uint64_t{0};
  mutable std::uint64_t repeat_period = 0;
  mutable std::uint64_t repeat_length = 0;

  std::uint64_t literal_cost(std::uint64_t) const { return jam ? 9 : 10; }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const {
    return jam ? jam_v2_match_cost(max_distance, l, d) : automation_v251_match_cost(max_distance, l, d);
  }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    const std::uint64_t bound = std::min(window, n - 1 - p);
    if (bound < (jam ? 2u : 1u)) return;
    const auto longest = [n](std::uint64_t m, std::uint64_t d) { return std::min({n - m, d, std::uint64_t{1023}}); };
    walk_chain(
        walk, p, p, bound, kNoCeiling, longest, [this](std::uint64_t l, std::uint64_t d) { return cost(l, d); }, table,
        list);
    if (!jam) collect_period_multiples(p, bound, table, list);
  }

  // A match is never longer than its distance, and the walk stops after 64
  // entries: inside a run of a short period q its matches would end near
  // 64 q bytes. A length L is cheapest at the least multiple of q that is
  // not below L (its offset field stays under q), so each cost class of the
  // lengths the repeat can hold is offered there.
  void collect_period_multiples(std::uint64_t p, std::uint64_t bound, const MinCostTable& table,
                                std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (p >= walk.chains.size() || walk.chains[p] < 0) return;
    const std::uint64_t q = static_cast<std::uint64_t>(walk.chains[p]) - p;
    if (q > kAutomationPeriodMultiples || q > bound) return;
    // The bytes from p that equal the byte q further on, capped where no
    // match could use more.
    constexpr std::uint64_t kRepeatCap = 2 * 1023 + kAutomationPeriodMultiples;
    std::uint64_t repeat = 0;
    if (repeat_at == p + 1 && repeat_period == q) {
      repeat = data[p] == data[p + q] ? std::min(repeat_length + 1, kRepeatCap) : 0;
    } else {
      repeat = match_length_at(data, p, p + q, std::min(kRepeatCap, n - p - q));
    }
    repeat_at = p;
    repeat_period = q;
    repeat_length = repeat;
    const std::uint64_t extent = repeat + q;  // bytes p .. p + extent - 1 repeat with period q
    const auto multiple = [q](std::uint64_t l) { return (l + q - 1) / q * q; };
    const auto fits = [&](std::uint64_t l) { return multiple(l) <= bound && l + multiple(l) <= extent; };
    if (!fits(3)) return;
    std::uint64_t low = 3;  // fits
    std::uint64_t high = 1024;  // does not
    while (high - low > 1) {
      const std::uint64_t mid = low + (high - low) / 2;
      (fits(mid) ? low : high) = mid;
    }
    const std::size_t first = list.size();
    add_cost_class_candidates(
        p, q, 3, low, [&](std::uint64_t l, std::uint64_t) { return cost(l, multiple(l)); }, table, list);
    for (std::size_t i = first; i < list.size(); ++i) list[i].distance = multiple(list[i].length);
  }
};

struct SentryModel : LaterModel {
  std::uint64_t clamp = 562;
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t) const { return 9; }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return sentry_match_cost(l, d); }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (p + 1 >= n) return;
    // The last byte is never a source.
    const auto longest = [n, p](std::uint64_t m, std::uint64_t) {
      return std::min({n - p, n - 1 - m, std::uint64_t{562}});
    };
    walk_chain(walk, p, p, std::min<std::uint64_t>(n - 1 - p, 8192), std::min<std::uint64_t>(n - p, 562), longest,
               sentry_match_cost, table, list);
  }
};

struct AtomikV33Model : LaterModel {
  std::uint64_t clamp = 32767;
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t) const { return 9; }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return atomik_v33_match_cost(l, d); }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    const auto longest = [n](std::uint64_t m, std::uint64_t) { return std::min<std::uint64_t>(n - m, 16224); };
    walk_chain(walk, p, p, std::min<std::uint64_t>(n - p, 32767), std::min<std::uint64_t>(n - p, 16224), longest,
               atomik_v33_match_cost, table, list);
  }
};

struct AtomikV35Model {
  std::span<const std::uint8_t> stretch;
  ChainWalk walk;  // over the whole buffer
  std::uint64_t base = 0;
  std::uint64_t clamp = 1023;
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t) const { return 9; }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return atomik_v35_match_cost(l, d); }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t size = walk.buffer.size();
    const std::uint64_t h = base + p;
    if (h >= size || h >= walk.chains.size()) return;
    const std::uint64_t n = stretch.size();
    const auto longest = [size, n, p](std::uint64_t m, std::uint64_t) {
      return std::min({size - m, n - p, std::uint64_t{1023}});
    };
    // The long offset classes end at offset 16,223: a farther source has a
    // cost in the model but no code in the stream.
    walk_chain(walk, p, h, std::min<std::uint64_t>(size - h, 16224), std::min<std::uint64_t>(n - p, 1023), longest,
               atomik_v35_match_cost, table, list);
  }
};

// Models whose matches copy from earlier positions.
struct EarlierModel {
  std::span<const std::uint8_t> data;
  ChainWalk walk;
  MatchCost (*match_cost)(std::uint64_t, std::uint64_t);
  std::uint64_t literal_bits;
  std::uint64_t max_distance;
  std::uint64_t clamp;
  std::uint64_t shortest = 2;
  std::uint64_t literal_cost(std::uint64_t) const { return literal_bits; }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return match_cost(l, d); }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (p + 1 >= n) return;
    const std::uint64_t most = std::min(n - p, clamp);
    walk_chain(walk, p, p, max_distance, most, [most](std::uint64_t, std::uint64_t) { return most; }, match_cost,
               table, list);
  }
};

// The least of a value over short stretches just ahead of the last
// position set, for a parse that sets positions from the end: the answers
// of a `MinCostTable` (the highest position among equals), kept for the
// last 1,024 positions only, so that a set touches a few cache lines rather
// than one line for each level of a table over the whole input.
class NearMinTable {
 public:
  static constexpr unsigned kLevels = 9;           // stretches of up to 256 positions
  static constexpr std::uint64_t kSpan = 1024;     // positions kept
  explicit NearMinTable(std::uint64_t size) : size_(size) {}

  // Positions are set from size - 1 down, each once.
  void set(std::uint64_t i, std::uint64_t value) {
    if (i >= size_ || i + 1 != next_) optimal_invariant_broken();
    next_ = i;
    values_[i % kSpan] = value;
    index_[0][i % kSpan] = i;
    for (unsigned lev = 0; lev + 1 < kLevels && i + (std::uint64_t{2} << lev) <= size_; ++lev) {
      const std::uint64_t l = index_[lev][i % kSpan];
      const std::uint64_t r = index_[lev][(i + (std::uint64_t{1} << lev)) % kSpan];
      index_[lev + 1][i % kSpan] = values_[r % kSpan] > values_[l % kSpan] ? l : r;
    }
  }

  // lo..hi: positions already set, at most 256 of them, within kSpan of the
  // last one set.
  std::uint64_t argmin(std::uint64_t lo, std::uint64_t hi) const {
    if (lo > hi || lo < next_ || hi >= size_ || hi - lo >= (std::uint64_t{1} << (kLevels - 1)) ||
        hi - next_ >= kSpan) {
      optimal_invariant_broken();
    }
    const auto k = static_cast<unsigned>(std::bit_width(hi - lo + 1) - 1);
    const std::uint64_t a = index_[k][lo % kSpan];
    const std::uint64_t b = index_[k][(hi - (std::uint64_t{1} << k) + 1) % kSpan];
    return values_[b % kSpan] > values_[a % kSpan] ? a : b;
  }

 private:
  std::uint64_t size_;
  std::uint64_t next_ = size_;
  std::array<std::uint64_t, kSpan> values_{};
  std::array<std::array<std::uint64_t, kSpan>, kLevels> index_{};
};

// D-Bug 1.0 writes a match length in unary, so each length up to 254 is a
// cost class of its own: a match of 256 bytes offered every one of them,
// each with its own range query, and a long run took 255 of those a
// position. The cost of lengths 2 to 254 is the length plus a part fixed by
// the distance, so among them the total is least where position + node
// cost is least; a table of that sum answers a stretch of lengths in one
// query, at the longest of equals, which is the length the single classes
// would have won with. Lengths 255 and 256 cost the same and stay one class
// of the node costs.
struct DbugV10Model : EarlierModel {
  static constexpr std::uint64_t kLastUnary = 254;
  // position + node cost of the positions the parse has passed.
  std::unique_ptr<NearMinTable> reach = std::make_unique<NearMinTable>(data.size() + 1);

  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    // The parse runs from the end, so the node after p is the last one set.
    if (table.costs[p + 1] > ~std::uint64_t{0} - (p + 1)) optimal_invariant_broken();
    reach->set(p + 1, p + 1 + table.costs[p + 1]);
    if (p + 1 >= n) return;
    const std::uint64_t most = std::min(n - p, clamp);
    std::uint64_t covered = 1;
    std::int32_t m = walk.chains[p];
    for (std::size_t seen = 0; m >= 0 && seen < walk.entries; ++seen) {
      const auto source = static_cast<std::uint64_t>(m);
      if (source >= p) optimal_invariant_broken();
      const std::uint64_t distance = p - source;
      if (distance > max_distance) break;
      const std::uint64_t length = match_length_at(data, p, source, most);
      if (length > covered) {
        const std::uint64_t lowest = std::max<std::uint64_t>(2, covered + 1);
        if (lowest <= kLastUnary) {
          const std::uint64_t q = reach->argmin(p + lowest, p + std::min(length, kLastUnary));
          list.push_back({q - p, distance});
        }
        if (length > kLastUnary) {
          const std::uint64_t q = min_cost_table_argmin(table, p + std::max(lowest, kLastUnary + 1), p + length);
          list.push_back({q - p, distance});
        }
        covered = length;
        if (covered >= most) break;
      }
      m = walk.chains[source];
    }
  }
};

// Imploder's matches at an earlier source, priced by the cost made in
// place: the cost classes of every chain entry take a few dozen prices a
// position, which through a pointer were most of the parse's time.
//
// The plain cover does not hold here (a nearer distance may fall in a gap
// between the distance ranges of a length's class and have no code), but a
// narrower one does. Among the distances coded for one length class (2, 3,
// 4, or 5 and more) the cost of a length never falls as the distance grows,
// so a length that a nearer entry reaches at a distance coded for its class
// is at least as cheap there and wins the tie on distance. Each entry offers
// only the lengths of each class beyond what nearer coded entries reached;
// once every class is covered up to the longest match, the walk stops. In a
// long run that is the first entry, where the plain walk priced all 64.
struct ImploderModel : EarlierModel {
  static constexpr std::uint64_t kClassLength[4] = {2, 3, 4, 5};  // a length of each class
  static unsigned length_class(std::uint64_t l) { return l <= 4 ? static_cast<unsigned>(l - 2) : 3; }

  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return imploder_match_cost_inline(l, d); }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (p + 1 >= n) return;
    if (p >= walk.chains.size()) optimal_invariant_broken();
    const std::uint64_t most = std::min(n - p, clamp);
    const auto price = [](std::uint64_t l, std::uint64_t d) { return imploder_match_cost_inline(l, d); };
    // The longest length of each class that a nearer coded entry reached.
    std::array<std::uint64_t, 4> covered{1, 1, 1, 1};
    const auto open = [&covered](std::uint64_t l) { return covered[length_class(l)] < l; };
    // The least length still open: an entry whose match stops short of it
    // offers nothing, and what it would add to the cover lies below each
    // class's first length or within the cover of lengths from 5, so it
    // changes nothing later. One byte tells most such entries apart before
    // the match is measured.
    const auto first_open = [&covered]() -> std::uint64_t {
      for (std::uint64_t l = 2; l < 5; ++l) {
        if (covered[l - 2] < l) return l;
      }
      return std::max<std::uint64_t>(5, covered[3] + 1);
    };
    std::uint64_t need = 2;
    std::int32_t m = walk.chains[p];
    for (std::size_t seen = 0; m >= 0 && seen < walk.entries; ++seen) {
      const auto source = static_cast<std::uint64_t>(m);
      if (source >= walk.chains.size() || source >= p) optimal_invariant_broken();
      const std::uint64_t distance = p - source;
      if (distance > max_distance) break;
      if (need > 2 && need <= most && data[p + need - 1] != data[source + need - 1]) {
        m = walk.chains[source];
        continue;
      }
      const std::uint64_t length = match_length_at(data, p, source, most);
      if (length >= 2) {
        for (std::uint64_t from = 2; from <= length;) {
          if (!open(from)) {
            from = from < 5 ? from + 1 : covered[3] + 1;
            continue;
          }
          std::uint64_t to = from;
          while (to < length && to < 5 && open(to + 1)) ++to;
          // From 5 on one class holds every length: past its cover, all are open.
          if (to >= 5) to = length;
          add_cost_class_candidates(p, distance, from, to, price, table, list);
          from = to + 1;
        }
        for (unsigned c = 0; c < 4; ++c) {
          if (price(kClassLength[c], distance)) covered[c] = std::max(covered[c], length);
        }
        bool all = covered[3] >= most || most < 5;
        for (unsigned c = 0; c < 3; ++c) all = all && (covered[c] >= kClassLength[c] || most < kClassLength[c]);
        if (all) break;
        need = first_open();
      }
      m = walk.chains[source];
    }
  }
};

struct PompeyModel : EarlierModel {
  std::uint64_t literal_cost(std::uint64_t p) const {
    const std::uint8_t b = data[p];
    if (b == 0) return 5;
    if ((b & (b - 1)) == 0) return 7;
    if (p > 0 && data[p - 1] == b) return 7;
    return 9;
  }
  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    // A run of the byte before: a match at distance 1.
    if (p > 0 && data[p] == data[p - 1]) {
      const std::uint64_t most = std::min<std::uint64_t>(n - p, 256);
      std::uint64_t r = 1;
      while (r < most && data[p + r] == data[p]) ++r;
      if (r > 1) pompey_match_cost_edges(p, 1, r, list, table);
    }
    EarlierModel::collect(p, table, list);
  }
};

// ---- Fire and ICE 2.40: fills or repeats, short periods and chain matches
// offered at every length.

constexpr std::array<std::uint64_t, 5> kPeriods = {2, 3, 4, 8, 16};

bool fire_pair_valid(std::uint64_t length, std::uint64_t offset) {
  if (length == 2) return offset < 256;
  if (length <= 5) return offset < 4368;
  return offset < 69904;
}

// For every position, how many bytes after it equal it, at most 69902:
// counted once from the end, so that a long fill costs its positions one
// step each instead of a scan each.
std::vector<std::uint32_t> fire_fill_runs(std::span<const std::uint8_t> data) {
  std::vector<std::uint32_t> runs(data.size(), 0);
  for (std::uint64_t p = data.size(); p-- > 1;) {
    if (data[p - 1] == data[p]) runs[p - 1] = std::min<std::uint32_t>(runs[p] + 1, 69902);
  }
  return runs;
}

// The lengths from..to of a source whose offset field is `base` minus the
// length, one candidate per stretch of one cost. The match cost changes only
// where the length enters a class (`class_starts`) or the offset falls below
// one of `offset_edges` + 1, and among lengths of one cost the parse keeps
// the least total, the longest of equals: the length of least node cost in
// each stretch (the farthest of equals) is the only one that can win, so it
// alone is offered. A stretch of fewer than `offered_whole` + 1 lengths is
// offered length by length, which costs less than asking the table.
template <std::size_t Starts, std::size_t Edges, typename Cost>
void offer_cost_stretches(std::uint64_t p, std::uint64_t base, std::uint64_t from, std::uint64_t to,
                          const MinCostTable& table, std::vector<MatchCandidate>& list,
                          const std::array<std::uint64_t, Starts>& class_starts,
                          const std::array<std::uint64_t, Edges>& offset_edges, Cost cost,
                          std::uint64_t offered_whole) {
  to = std::min(to, base);  // no offset field below 0
  if (from > to) return;
  std::array<std::uint64_t, Starts + Edges> cuts{};
  std::size_t count = 0;
  for (const std::uint64_t start : class_starts) cuts[count++] = start;
  for (const std::uint64_t edge : offset_edges) {
    if (base > edge) cuts[count++] = base - edge;
  }
  std::sort(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(count));
  std::uint64_t start = from;
  std::size_t next = 0;
  while (start <= to) {
    while (next < count && cuts[next] <= start) ++next;
    const std::uint64_t end = next < count ? std::min(to, cuts[next] - 1) : to;
    if (cost(start, base - start)) {
      if (end - start < offered_whole) {
        for (std::uint64_t k = start; k <= end; ++k) list.push_back({k, base - k});
      } else {
        const std::uint64_t q = min_cost_table_argmin(table, p + start, p + end);
        list.push_back({q - p, base - (q - p)});
      }
    }
    start = end + 1;
  }
}

// Fire's stretches: the length classes start at 3, 4, 6, 21 and 69, the
// offset ranges end below 69,904, 4,368, 272 and 16. A short period of a
// long run offered all its 339 lengths one by one, most of the parse's time
// on such data; stretches of under 4 lengths are offered whole.
void fire_offer_stretches(std::uint64_t p, std::uint64_t base, std::uint64_t from, std::uint64_t to,
                          const MinCostTable& table, std::vector<MatchCandidate>& list) {
  offer_cost_stretches(p, base, from, to, table, list, std::array<std::uint64_t, 5>{3, 4, 6, 21, 69},
                       std::array<std::uint64_t, 4>{69903, 4367, 271, 15}, fire_match_cost, 4);
}

struct FireModel {
  std::span<const std::uint8_t> data;
  std::span<const std::int32_t> chains;
  std::uint64_t window;
  std::span<const std::uint32_t> fill_runs;  // from fire_fill_runs
  std::uint64_t clamp = 69903;
  std::uint64_t shortest = 1;  // the one-byte fill token
  // Every length of every period and chain source, for a look at what the
  // model weighs; the parse takes one length per stretch of equal cost.
  bool every_length = false;
  std::uint64_t literal_cost(std::uint64_t p) const { return fire_literal_cost(data[p]); }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return fire_match_cost(l, d); }

  // Lengths from..to of a source with offset field base - length; every
  // one of them has its source within the data.
  void offer(std::uint64_t p, std::uint64_t base, std::uint64_t from, std::uint64_t to, const MinCostTable& table,
             std::vector<MatchCandidate>& list) const {
    if (!every_length) return fire_offer_stretches(p, base, from, to, table, list);
    for (std::uint64_t k = from; k <= std::min(to, base); ++k) {
      if (fire_pair_valid(k, base - k)) list.push_back({k, base - k});
    }
  }

  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (p + 1 >= n) return;
    // Fills: the bytes from p + 1 equal to data[p]; the byte after a fill
    // is its source, so the last one looked at lies below V - 1.
    const std::uint64_t v = std::min<std::uint64_t>(n, p + 1 + 69902);
    const std::uint64_t j = std::min<std::uint64_t>(fill_runs[p], v - 2 - p);
    std::uint64_t fence = 0;
    if (j > 0) {
      fence = p + j + 2;
      for (std::uint64_t k = 1; k <= std::min<std::uint64_t>(j, 8); ++k) list.push_back({k, kFireFillDistance});
      if (j > 8) list.push_back({j, kFireFillDistance});
    }
    // Short periods.
    std::uint64_t maxpat = 0;
    for (const std::uint64_t q : kPeriods) {
      if (p + 2 * q > n || !std::equal(data.begin() + p, data.begin() + p + q, data.begin() + p + q)) continue;
      std::uint64_t f = std::min({window, n - p, std::uint64_t{680}});
      if (q < f) f = q + match_length_at(data, p, p + q, f - q);
      const std::uint64_t g = std::min({n - p, f / 2, std::uint64_t{340}});
      const std::uint64_t l = q * std::max<std::uint64_t>(1, (g + q - 1) / q);
      const std::uint64_t h = p + l;
      if (!(p + 1 < h && h < n)) continue;
      const std::uint64_t reach = std::min(n, p + window);
      const std::uint64_t lim = std::min(reach > h ? reach - h : 0, l);
      const std::uint64_t known = std::min(lim, f > l ? f - l : 0);
      const std::uint64_t jlen = known + match_length_at(data, p + known, h + known, lim - known);
      if (jlen < 2) continue;
      maxpat = std::max(maxpat, std::min<std::uint64_t>(jlen, 340));
      // The source h lies l bytes on and holds k bytes before the end.
      offer(p, l, 2, std::min<std::uint64_t>({jlen, 340, n - h}), table, list);
      if (jlen > 339) break;
    }
    // Chain matches, each offering only lengths beyond the longest offered.
    const std::uint64_t e = std::min<std::uint64_t>(n - p, 340);
    if (j >= e || maxpat >= e) return;
    const std::uint64_t limit = p + window;
    const std::uint64_t top = std::min(n, limit);
    std::uint64_t count = 0;
    std::int32_t m = chains[p];
    for (std::size_t seen = 0; m >= 0 && static_cast<std::uint64_t>(m) <= limit && seen < 256; ++seen) {
      const auto source = static_cast<std::uint64_t>(m);
      if (source >= chains.size() || source <= p) optimal_invariant_broken();
      m = chains[source];
      // No later entry can offer a length once the longest is offered.
      if (count >= e) break;
      if (source < fence || source <= p + 1 || source >= top || source - p <= count) continue;
      const std::uint64_t k = match_length_at(data, p, source, std::min(top - source, source - p));
      const std::uint64_t kc = std::min<std::uint64_t>(k, 340);
      if (kc <= count) continue;
      if (k >= 2) offer(p, source - p, std::max<std::uint64_t>(count + 1, 2), std::min(kc, n - source), table, list);
      count = std::min(e, kc);
    }
  }
};

bool ice_pair_valid(std::uint64_t length, std::int64_t offset) {
  if (offset < 0) return false;
  if (length == 2) return offset < 576;
  return length > 2 && offset <= 4383;
}

// ICE 2.40's stretches: the length classes start at 3, 4, 6 and 10, the
// offset ranges end below 4384, 576, 288, 64 and 32; every stretch is asked
// of the table.
void ice_offer_stretches(std::uint64_t p, std::uint64_t base, std::uint64_t from, std::uint64_t to,
                         const MinCostTable& table, std::vector<MatchCandidate>& list) {
  offer_cost_stretches(p, base, from, to, table, list, std::array<std::uint64_t, 4>{3, 4, 6, 10},
                       std::array<std::uint64_t, 5>{4383, 575, 287, 63, 31}, ice_v240_match_cost, 0);
}

struct IceModel {
  std::span<const std::uint8_t> data;
  std::span<const std::int32_t> chains;
  std::uint64_t literal_bits;
  std::uint64_t clamp = 1033;
  std::uint64_t shortest = 2;
  // Every length of every source, for a look at what the model weighs; the
  // parse takes one length per stretch of equal cost.
  bool every_length = false;
  std::uint64_t literal_cost(std::uint64_t) const { return literal_bits; }
  MatchCost cost(std::uint64_t l, std::uint64_t d) const { return ice_v240_match_cost(l, d); }

  // How many bytes after p equal the byte at p, at most kSameCap. The
  // parse asks for p right after p + 1, so a long fill costs a step a
  // position instead of a scan.
  static constexpr std::uint64_t kSameCap = 2048;
  mutable std::uint64_t same_at = ~std::uint64_t{0};
  mutable std::uint64_t same_count = 0;
  std::uint64_t equal_bytes_after(std::uint64_t p) const {
    const std::uint64_t n = data.size();
    std::uint64_t count = 0;
    if (same_at == p + 1 && p + 1 < n) {
      count = data[p + 1] == data[p] ? std::min(same_count + 1, kSameCap) : 0;
    } else {
      while (count < kSameCap && p + 1 + count < n && data[p + 1 + count] == data[p]) ++count;
    }
    same_at = p;
    same_count = count;
    return count;
  }

  // Lengths from..to of a source with offset field base - length.
  void offer(std::uint64_t p, std::uint64_t base, std::uint64_t from, std::uint64_t to, const MinCostTable& table,
             std::vector<MatchCandidate>& list) const {
    if (!every_length) return ice_offer_stretches(p, base, from, to, table, list);
    for (std::uint64_t k = from; k <= to; ++k) {
      const auto offset = static_cast<std::int64_t>(base) - static_cast<std::int64_t>(k);
      if (ice_pair_valid(k, offset)) list.push_back({k, static_cast<std::uint64_t>(offset)});
    }
  }

  void collect(std::uint64_t p, const MinCostTable& table, std::vector<MatchCandidate>& list) const {
    const std::uint64_t n = data.size();
    if (p + 3 > n) return;
    const std::uint64_t reach = std::min<std::uint64_t>(n, p + 1 + 5503);  // Q
    const std::uint64_t t = std::min<std::uint64_t>(n - p, 1033);
    // Repeats of the byte at p, offset 0.
    const std::uint64_t cap = std::min<std::uint64_t>(n, p + 1 + 1032);
    const std::uint64_t same = equal_bytes_after(p);
    const std::uint64_t o = same < cap - p - 1 ? same : cap - p - 2;
    if (o > 1) {
      for (std::uint64_t k = 2; k <= std::min<std::uint64_t>(o, 9); ++k) list.push_back({k, 0});
      if (o > 9) list.push_back({std::min<std::uint64_t>(o, 1033), 0});
    }
    // Short periods.
    std::uint64_t maxpat = 0;
    for (const std::uint64_t q : kPeriods) {
      if (p + 2 * q > reach || !std::equal(data.begin() + p, data.begin() + p + q, data.begin() + p + q)) continue;
      std::uint64_t dlen = std::min(reach - p, 2 * t);
      if (q < dlen) dlen = q + match_length_at(data, p, p + q, dlen - q);
      const std::uint64_t g = std::min(dlen / 2, t);
      const std::uint64_t l = q * std::max<std::uint64_t>(1, (g + q - 1) / q);
      const std::uint64_t f = p + l;
      if (!(p < f && f < reach)) continue;
      const std::uint64_t lim = f < n ? std::min({t, n - f, l, reach - f - 1, std::uint64_t{1033}}) : 0;
      const std::uint64_t known = std::min(lim, dlen > l ? dlen - l : 0);
      const std::uint64_t y = known + match_length_at(data, p + known, f + known, lim - known);
      if (y < 2) continue;
      offer(p, l + 1, 2, y, table, list);
      maxpat = std::max(maxpat, y);
      if (y > 1032) break;
    }
    // Chain matches beyond the repeat, each offering only longer lengths.
    if (o >= t || maxpat >= t) return;
    std::uint64_t count = 0;
    std::int32_t m = chains[p];
    for (std::size_t seen = 0; m >= 0 && static_cast<std::uint64_t>(m) <= p + 1 + 5503 && seen < 256; ++seen) {
      const auto source = static_cast<std::uint64_t>(m);
      if (source >= chains.size() || source <= p) optimal_invariant_broken();
      m = chains[source];
      if (!(source < reach && count < t && count < source - p && (o < 2 || source >= p + 1 + o))) continue;
      const std::uint64_t lim =
          source < reach ? std::min({t, n - source, source - p, reach - source - 1, std::uint64_t{1033}}) : 0;
      std::uint64_t u = match_length_at(data, p, source, lim);
      if (u < 2) u = 0;
      if (u <= count) continue;
      offer(p, source - p + 1, std::max<std::uint64_t>(count + 1, 2), u, table, list);
      count = std::min(t, u);
    }
  }
};

// The cover each model allows. D-Bug, Sentry and Atomik: no length grows
// dearer with a nearer source, and each cost is one run of lengths. Pompey,
// from distance 2 on: no dearer with a nearer source either, but a cost can
// come back after another one (27 bits at lengths 2 to 4 and 6 to 16 from
// distance 4096), so a class cut short could swallow the other; distance 1
// costs more than distance 2 at length 3 and stands aside. Imploder (distances
// between its ranges have no code) covers by length class in its own model;
// Automation and JAM (the offset part shrinks as the length grows, so a cost
// comes back) keep every entry.
ChainWalk later_walk(std::span<const std::uint8_t> buffer, std::span<const std::int32_t> chains,
                     ChainCover cover = ChainCover::none) {
  if (chains.size() != buffer.size()) optimal_invariant_broken();
  return ChainWalk{buffer, chains, true, 64, false, cover};
}

ChainWalk earlier_walk(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains, std::size_t entries,
                       ChainCover cover, std::uint64_t cover_from = 1) {
  if (chains.size() != data.size()) optimal_invariant_broken();
  return ChainWalk{data, chains, false, entries, false, cover, cover_from};
}

}  // namespace

PackResult<void> check_optimal_parse_input(std::uint64_t size, std::string_view family) {
  if (size <= kOptimalParseInputLimit) return {};
  return pack_failed(std::string(family) + " optimal parse takes inputs of at most 16 MiB");
}

std::vector<std::int32_t> build_earlier_pair_chains(std::span<const std::uint8_t> data) {
  const std::uint64_t n = data.size();
  if (n >= kPairChainInputLimit) optimal_invariant_broken();
  std::vector<std::int32_t> chains(n, -1);
  if (n < 2) return chains;
  std::vector<std::int32_t> head(65536, -1);
  for (std::uint64_t x = 0; x + 1 < n; ++x) {
    const std::size_t key = static_cast<std::size_t>(data[x]) << 8 | data[x + 1];
    chains[x] = head[key];
    head[key] = static_cast<std::int32_t>(x);
  }
  return chains;
}

void fire_collect_candidates(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                             std::uint64_t window, std::uint64_t position, std::vector<MatchCandidate>& list) {
  if (chains.size() != data.size() || position >= data.size()) optimal_invariant_broken();
  const std::vector<std::uint32_t> runs = fire_fill_runs(data);
  FireModel model{data, chains, window, runs};
  model.every_length = true;
  model.collect(position, MinCostTable{}, list);
}

void ice_v240_collect_candidates(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                                 std::uint64_t position, std::vector<MatchCandidate>& list) {
  if (chains.size() != data.size() || position >= data.size()) optimal_invariant_broken();
  IceModel model{data, chains, 0};
  model.every_length = true;
  model.collect(position, MinCostTable{}, list);
}

void pompey_match_cost_edges(std::uint64_t position, std::uint64_t distance, std::uint64_t highest,
                             std::vector<MatchCandidate>& list, const MinCostTable& table) {
  add_cost_class_candidates(position, distance, 2, highest, pompey_match_cost, table, list);
}

void speed3_match_cost_edges(std::uint64_t position, std::uint64_t distance, std::uint64_t lowest,
                             std::uint64_t highest, std::vector<MatchCandidate>& list, const MinCostTable& table) {
  add_cost_class_candidates(position, distance, lowest, highest, speed3_fixed_match_cost, table, list);
}

std::vector<ParseToken> optimal_parse_automation_v251(std::span<const std::uint8_t> data,
                                                      std::span<const std::int32_t> chains, std::uint64_t window,
                                                      std::uint64_t max_distance) {
  AutomationModel model{{data, later_walk(data, chains)}, window, max_distance, false};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_jam_v2(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                                             std::uint64_t window, std::uint64_t max_distance) {
  AutomationModel model{{data, later_walk(data, chains)}, window, max_distance, true};
  model.walk.skip_adjacent = true;
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_sentry(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains) {
  SentryModel model{{data, later_walk(data, chains, ChainCover::lengths)}};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_atomik_v33(std::span<const std::uint8_t> data,
                                                 std::span<const std::int32_t> chains) {
  AtomikV33Model model{{data, later_walk(data, chains, ChainCover::lengths)}};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_atomik_v35(std::span<const std::uint8_t> buffer,
                                                 std::span<const std::int32_t> chains, std::uint64_t base,
                                                 std::uint64_t length) {
  if (base > buffer.size() || length > buffer.size() - base || chains.size() > buffer.size()) {
    optimal_invariant_broken();
  }
  const auto stretch = buffer.subspan(base, length);
  AtomikV35Model model{stretch, ChainWalk{buffer, chains, true, 64, false, ChainCover::lengths}, base};
  return optimal_parse(stretch, model);
}

std::vector<ParseToken> optimal_parse_fire(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains,
                                           std::uint64_t window) {
  if (chains.size() != data.size()) optimal_invariant_broken();
  const std::vector<std::uint32_t> runs = fire_fill_runs(data);
  FireModel model{data, chains, window, runs};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_ice_v240(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains, std::uint64_t literal_cost) {
  if (chains.size() != data.size()) optimal_invariant_broken();
  IceModel model{data, chains, literal_cost};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_dbug_v20(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains) {
  EarlierModel model{data, earlier_walk(data, chains, 64, ChainCover::lengths), dbug_v20_match_cost, 10, 4096, 71};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_dbug_v10(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains) {
  DbugV10Model model{
      {data, earlier_walk(data, chains, 64, ChainCover::lengths), dbug_v10_match_cost, 9, 4096, 256}};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_imploder(std::span<const std::uint8_t> data,
                                               std::span<const std::int32_t> chains) {
  ImploderModel model{{data, earlier_walk(data, chains, 64, ChainCover::none), imploder_match_cost, 8, 20480, 255}};
  return optimal_parse(data, model);
}

std::vector<ParseToken> optimal_parse_pompey(std::span<const std::uint8_t> data, std::span<const std::int32_t> chains) {
  PompeyModel model{{data, earlier_walk(data, chains, 128, ChainCover::entries, 2), pompey_match_cost, 0, 65535, 256}};
  return optimal_parse(data, model);
}

}  // namespace vq::pack
