#include <algorithm>
#include <bit>
#include <limits>

#include "../codec_support.hpp"
#include "optimal/match_support.hpp"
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
  // farthest distance; `visit` counts every candidate, even those whose
  // bytes only share the hash.
  template <class Visit>
  void walk(std::uint64_t i, unsigned most, Visit&& visit) const {
    std::uint64_t entry = head_[pampuk_hash(in_[i], in_[i + 1])];
    for (unsigned seen = 0; entry != 0 && seen < most; ++seen) {
      const std::uint64_t j = entry - 1;
      if (i - j > kPampukFarthest) return;
      visit(j);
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

// Bits of a flag gamma code: the flag and 2 bits per bit below the leading
// one, then the stop bit.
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

// Relaxes every position in order. Of one position's candidates, a length
// L is offered by the cheapest offset among those reaching L (the first in
// chain order among equals), which is the entry the candidate-by-candidate
// relaxation leaves, since a later candidate replaces only at a strictly
// lower cost; across positions the same strict rule keeps earlier ones.
std::vector<PampukToken> pampuk_optimal_parse(ByteSpan in) {
  const std::uint64_t n = in.size();
  struct Step {
    std::uint64_t cost = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
  };
  struct Candidate {
    std::uint64_t length;
    std::uint64_t offset_cost;
    std::uint32_t order;
    std::uint32_t distance;
  };
  std::vector<Step> steps(n + 1);
  steps[0].cost = 0;
  PampukChain chain(in);
  PampukLengthMemo memo(in);
  std::vector<Candidate> candidates;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t here = steps[k].cost;
    if (here + 9 < steps[k + 1].cost) steps[k + 1] = Step{here + 9, 1, 0};
    if (n - k < 2) continue;
    const std::uint64_t cap = std::min(n - k, kPampukOptimalLongest);
    candidates.clear();
    std::uint32_t order = 0;
    chain.walk(k, kPampukOptimalCandidates, [&](std::uint64_t j) {
      const std::uint64_t l = memo.length(j, k, cap);
      if (l >= 2)
        candidates.push_back(Candidate{l, pampuk_offset_cost(k - j), order, static_cast<std::uint32_t>(k - j)});
      ++order;
    });
    chain.insert(k);
    if (candidates.empty()) continue;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.length > b.length; });
    const Candidate* best = nullptr;
    std::size_t next = 0;
    for (std::uint64_t length = candidates.front().length; length >= 2; --length) {
      for (; next < candidates.size() && candidates[next].length >= length; ++next) {
        const Candidate& c = candidates[next];
        if (best == nullptr || c.offset_cost < best->offset_cost ||
            (c.offset_cost == best->offset_cost && c.order < best->order)) {
          best = &c;
        }
      }
      const std::uint64_t cost = here + pampuk_length_cost(length) + best->offset_cost;
      Step& to = steps[k + length];
      if (cost < to.cost) to = Step{cost, static_cast<std::uint32_t>(length), best->distance};
    }
  }
  std::vector<PampukToken> tokens;
  for (std::uint64_t x = n; x > 0;) {
    const Step& s = steps[x];
    tokens.push_back(PampukToken{s.length, s.distance, s.distance == 0 ? in[x - 1] : std::uint8_t{0}});
    x -= s.length;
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
