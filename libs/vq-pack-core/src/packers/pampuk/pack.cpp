#include <algorithm>
#include <bit>
#include <limits>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/pampuk/pack.hpp"

// The Pampuk packers: a greedy and an optimal parse over one hash chain of
// two-byte words, and the writer of the flag-and-data stream.
namespace vq::pack {
namespace {

constexpr std::uint64_t kPampukFarthest = 65536;
constexpr std::uint64_t kPampukGreedyLongest = 65536;
constexpr std::uint64_t kPampukOptimalLongest = 1024;
constexpr unsigned kPampukGreedyCandidates = 32;
constexpr unsigned kPampukOptimalCandidates = 64;

// Heads and links hold a position plus one, 0 for none; a link leads to the
// previous position of the same hash, so a walk meets the nearest first.
class PampukChain {
 public:
  explicit PampukChain(ByteSpan in) : in_(in), head_(65536, 0), link_(in.size(), 0) {}

  // Calls `visit(position)` for up to `most` earlier positions of the
  // hash at `i` (i + 1 inside the input), nearest first, within the
  // farthest distance, until it answers false; `most` counts every
  // candidate, even those whose bytes only share the hash.
  template <class Visit>
  void walk(std::uint64_t i, unsigned most, Visit&& visit) const {
    std::uint64_t entry = head_[pampuk_hash(in_[i], in_[i + 1])];
    for (unsigned seen = 0; entry != 0 && seen < most; ++seen) {
      const std::uint64_t j = entry - 1;
      if (i - j > kPampukFarthest || !visit(j)) return;
      entry = link_[j];
    }
  }
  void insert(std::uint64_t i) {
    std::uint32_t& head = head_[pampuk_hash(in_[i], in_[i + 1])];
    link_[i] = head;
    head = static_cast<std::uint32_t>(i + 1);  // the input is below 2^32 bytes
  }

 private:
  ByteSpan in_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> link_;
};

// Bits of the gamma code of v: two for each bit below the leading one, then
// the stop bit.
std::uint64_t pampuk_gamma_bits(std::uint64_t v) { return 2 * static_cast<std::uint64_t>(std::bit_width(v)) - 1; }

// The flag bit and the gamma code of length - 1.
std::uint64_t pampuk_length_cost(std::uint64_t length) { return 1 + pampuk_gamma_bits(length - 1); }

// The form bit, the high part's gamma code when there is one, the low byte.
std::uint64_t pampuk_offset_cost(std::uint64_t distance) {
  if (distance <= 256) return 9;
  return 1 + pampuk_gamma_bits((distance - 1) >> 8) + 8;
}

// The match length at each candidate distance, carried from the position
// before: a length known to end at a mismatch (or the input's end) only
// shrinks by one, and one cut at the cap needs one more comparison. On runs
// and repeated blocks every candidate is met again one position on, and
// the optimal parse would otherwise compare up to the cap for each.
class PampukLengthMemo {
 public:
  explicit PampukLengthMemo(ByteSpan in) : in_(in), rows_(std::min<std::uint64_t>(in.size(), kPampukFarthest) + 1) {}

  std::uint64_t length(std::uint64_t j, std::uint64_t k, std::uint64_t cap) {
    Row& r = rows_[k - j];
    std::uint64_t start = 0;
    if (r.at + 1 == k && r.length > 0) {
      if (r.exact) {
        r = Row{k, r.length - 1, true};
        return std::min(r.length, cap);
      }
      start = std::min(r.length - 1, cap);
    }
    const std::uint64_t l = start + match_length_at(in_, j + start, k + start, cap - start);
    r = Row{k, l, l < cap || cap == in_.size() - k};
    return l;
  }

 private:
  struct Row {
    std::uint64_t at = std::numeric_limits<std::uint64_t>::max() - 1;
    std::uint64_t length = 0;
    bool exact = false;
  };
  ByteSpan in_;
  std::vector<Row> rows_;
};

// The costs of the optimal parse, leaves of a tree of maxima, so that the
// positions of a range whose cost lies above a new one are found without
// looking at the others: on runs and repeats most of a long range is
// already reached as cheaply. Costs only fall.
class PampukCosts {
 public:
  explicit PampukCosts(std::uint64_t positions) {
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

class PampukFlagWriter {
 public:
  void bit(bool b) {
    if (left_ == 0) {
      flag_at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    --left_;
    if (b) out_[flag_at_] = static_cast<std::uint8_t>(out_[flag_at_] | 1u << left_);
  }
  void gamma(std::uint64_t v) {
    for (int i = static_cast<int>(std::bit_width(v)) - 2; i >= 0; --i) {
      bit(true);
      bit((v >> i & 1) != 0);
    }
    bit(false);
  }
  void byte(std::uint8_t b) { out_.push_back(b); }
  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
  std::size_t flag_at_ = 0;
  unsigned left_ = 0;
};

}  // namespace

std::vector<PampukToken> pampuk_greedy_parse(ByteSpan in) {
  const std::uint64_t n = in.size();
  std::vector<PampukToken> tokens;
  PampukChain chain(in);
  for (std::uint64_t i = 0; i < n;) {
    if (n - i < 2) {
      tokens.push_back(PampukToken{1, 0, in[i]});
      ++i;
      continue;
    }
    const std::uint64_t most = std::min(n - i, kPampukGreedyLongest);
    std::uint64_t best = 0;
    std::uint64_t best_distance = 0;
    chain.walk(i, kPampukGreedyCandidates, [&](std::uint64_t j) {
      const std::uint64_t l = match_length_at(in, j, i, most);
      if (l >= 2 && l > best) {
        best = l;
        best_distance = i - j;
      }
      return best < most;  // no later candidate is strictly longer
    });
    chain.insert(i);
    if (best < 2) {
      tokens.push_back(PampukToken{1, 0, in[i]});
      ++i;
      continue;
    }
    tokens.push_back(PampukToken{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(best_distance), 0});
    for (std::uint64_t p = i + 1; p < i + best && p + 1 < n; ++p) chain.insert(p);
    i += best;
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
std::vector<PampukToken> pampuk_optimal_parse(ByteSpan in) {
  const std::uint64_t n = in.size();
  struct Reach {
    std::uint64_t length;
    std::uint64_t offset_cost;
    std::uint32_t distance;
  };
  PampukCosts cost(n + 1);
  std::vector<std::uint32_t> step_length(n + 1, 0);
  std::vector<std::uint32_t> step_distance(n + 1, 0);
  cost.lower(0, 0);
  PampukChain chain(in);
  PampukLengthMemo memo(in);
  std::vector<Reach> reaches;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t here = cost[k];
    if (here + 9 < cost[k + 1]) {
      cost.lower(k + 1, here + 9);
      step_length[k + 1] = 1;
      step_distance[k + 1] = 0;
    }
    if (n - k < 2) continue;
    const std::uint64_t cap = std::min(n - k, kPampukOptimalLongest);
    reaches.clear();
    chain.walk(k, kPampukOptimalCandidates, [&](std::uint64_t j) {
      const std::uint64_t l = memo.length(j, k, cap);
      if (l >= 2 && (reaches.empty() || l > reaches.back().length)) {
        reaches.push_back(Reach{l, pampuk_offset_cost(k - j), static_cast<std::uint32_t>(k - j)});
      }
      return reaches.empty() || reaches.back().length < cap;  // none later is longer
    });
    chain.insert(k);
    std::uint64_t shorter = 1;
    for (const Reach& r : reaches) {
      // The lengths whose gamma codes are equally long share one cost.
      for (std::uint64_t top = r.length; top > shorter;) {
        const unsigned width = static_cast<unsigned>(std::bit_width(top - 1));
        const std::uint64_t low = std::max<std::uint64_t>(shorter + 1, (std::uint64_t{1} << (width - 1)) + 1);
        const std::uint64_t c = here + pampuk_length_cost(top) + r.offset_cost;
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
  std::vector<PampukToken> tokens;
  for (std::uint64_t x = n; x > 0; x -= step_length[x]) {
    tokens.push_back(
        PampukToken{step_length[x], step_distance[x], step_distance[x] == 0 ? in[x - 1] : std::uint8_t{0}});
  }
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

ByteVec pampuk_encode_tokens(const std::vector<PampukToken>& tokens) {
  PampukFlagWriter w;
  for (const PampukToken& t : tokens) {
    if (t.distance == 0) {
      w.bit(false);
      w.byte(t.byte);
      continue;
    }
    w.bit(true);
    w.gamma(t.length - 1);
    const std::uint32_t d = t.distance - 1;
    if (t.distance <= 256) {
      w.bit(false);
    } else {
      w.bit(true);
      w.gamma(d >> 8);
    }
    w.byte(static_cast<std::uint8_t>(d & 255));
  }
  return w.take();
}

PackResult<ByteVec> pack_pampuk(ByteSpan input, const PampukOptions& options) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("pampuk input exceeds its 32-bit length field");
  ByteVec out = {'P', 'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
  const auto put32 = [&out](std::size_t at, std::uint64_t v) {
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  put32(4, input.size());
  if (input.empty()) return out;
  const ByteVec stream =
      pampuk_encode_tokens(options.level <= 1 ? pampuk_greedy_parse(input) : pampuk_optimal_parse(input));
  // A stream of incompressible bytes grows by one flag byte in eight.
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("pampuk packed length exceeds its 32-bit length field");
  put32(8, stream.size());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
