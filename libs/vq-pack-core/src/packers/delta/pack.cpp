// The Delta encoder: a greedy and a cost-optimal parse over the same hash
// chains, and the writer of the interleaved flag, gamma and literal stream.
#include <bit>
#include <cstring>
#include <limits>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/delta/parse.hpp"
#include "packers/interleaved_bits.hpp"
#include "vq/pack/container_frames.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::uint64_t kWindow = 65536;
constexpr std::uint64_t kGreedyLongest = 65536;
constexpr unsigned kGreedyCandidates = 32;
constexpr std::uint64_t kOptimalLongest = 1024;
constexpr unsigned kOptimalCandidates = 64;
constexpr std::string_view kTooLong = "delta input exceeds its 32-bit length field";

// The chains: `head` by hash holds the latest position + 1 (0: none), `link`
// by position the head that the position replaced.
class DeltaChains {
 public:
  explicit DeltaChains(ByteSpan input) : in_(input), head_(65536, 0), link_(input.size(), 0) {}

  std::uint32_t hash(std::uint64_t p) const {
    const std::uint32_t w = in_[p] + 256u * in_[p + 1];
    return (w * 0x9E37u >> 8) & 0xFFFFu;
  }
  // The newest candidate for `p` (+ 1, 0: none) and the one before `c`.
  std::uint32_t first(std::uint64_t p) const { return head_[hash(p)]; }
  std::uint32_t next(std::uint64_t c) const { return link_[c]; }
  void insert(std::uint64_t p) {
    const std::uint32_t h = hash(p);
    link_[p] = head_[h];
    head_[h] = static_cast<std::uint32_t>(p + 1);
  }

 private:
  ByteSpan in_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> link_;
};

unsigned bit_count(std::uint64_t x) { return static_cast<unsigned>(std::bit_width(x)); }

// The length of v's gamma code: two bits for each bit below the leading 1,
// and the closing 0.
std::uint64_t gamma_bits(std::uint64_t v) { return 2 * (bit_count(v) - 1) + 1; }

DeltaToken literal_token(std::uint8_t b) { return DeltaToken{0, 0, b}; }

}  // namespace

// Every candidate of the walk is looked at, also once one has reached the
// longest length: the walk ends only at its 32 candidates or at the window.
std::vector<DeltaToken> delta_greedy_parse(ByteSpan input) {
  const std::uint64_t n = input.size();
  std::vector<DeltaToken> tokens;
  DeltaChains chains(input);
  const std::uint8_t* in = input.data();
  std::uint64_t p = 0;
  while (p < n) {
    if (n - p < 2) {
      tokens.push_back(literal_token(in[p]));
      break;
    }
    const std::uint64_t most = std::min(n - p, kGreedyLongest);
    std::uint64_t best = 0;
    std::uint64_t best_at = 0;
    unsigned seen = 0;
    for (std::uint32_t cand = chains.first(p); cand != 0 && seen < kGreedyCandidates; ++seen) {
      const std::uint64_t c = cand - 1;
      if (p - c > kWindow) break;
      cand = chains.next(c);
      // Only a longer match counts, so below the longest a candidate must
      // agree at `best` to be counted out.
      if (best != 0 && best < most && in[c + best] != in[p + best]) continue;
      const std::uint64_t m = match_length_at(input, c, p, most);
      if (m >= 2 && m > best) {
        best = m;
        best_at = c;
      }
    }
    chains.insert(p);
    if (best == 0) {
      tokens.push_back(literal_token(in[p]));
      ++p;
      continue;
    }
    tokens.push_back(DeltaToken{static_cast<std::uint32_t>(p - best_at), static_cast<std::uint32_t>(best), 0});
    for (std::uint64_t q = p + 1; q < p + best && q + 1 < n; ++q) chains.insert(q);
    p += best;
  }
  return tokens;
}

// The candidates come nearest first and an offset's gamma is no shorter the
// further back it is, so a length that a nearer candidate already reached
// cannot be made strictly cheaper by a later one: each candidate only tries
// the lengths beyond all before it, and the walk ends once one reaches the
// longest. The lengths are still tried in the order of the plain walk, so
// ties keep the path recorded first.
std::vector<DeltaToken> delta_optimal_parse(ByteSpan input) {
  const std::uint64_t n = input.size();
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> cost(n + 1, kUnreached);
  std::vector<std::uint32_t> from(n + 1, 0);
  std::vector<std::uint32_t> offset(n + 1, 0);
  std::vector<std::uint16_t> length(n + 1, 0);
  cost[0] = 0;
  DeltaChains chains(input);
  const std::uint8_t* in = input.data();
  for (std::uint64_t l = 0; l < n; ++l) {
    const std::uint64_t here = cost[l];
    if (here + 9 < cost[l + 1]) {
      cost[l + 1] = here + 9;
      from[l + 1] = static_cast<std::uint32_t>(l);
      length[l + 1] = 0;
    }
    if (n - l < 2) continue;
    const std::uint64_t most = std::min(n - l, kOptimalLongest);
    std::uint64_t covered = 1;
    unsigned seen = 0;
    for (std::uint32_t cand = chains.first(l); cand != 0 && seen < kOptimalCandidates && covered < most; ++seen) {
      const std::uint64_t c = cand - 1;
      const std::uint64_t d = l - c;
      if (d > kWindow) break;
      cand = chains.next(c);
      if (in[c + covered] != in[l + covered]) continue;
      const std::uint64_t m = match_length_at(input, c, l, most);
      if (m <= covered) continue;
      const std::uint64_t base = here + 1 + gamma_bits(d);
      // Lengths whose gamma has the same number of bits cost the same.
      for (std::uint64_t k = covered + 1; k <= m;) {
        const std::uint64_t total = base + gamma_bits(k - 1);
        const std::uint64_t band_end = std::min<std::uint64_t>(m, std::uint64_t{1} << bit_count(k - 1));
        for (; k <= band_end; ++k) {
          if (total < cost[l + k]) {
            cost[l + k] = total;
            from[l + k] = static_cast<std::uint32_t>(l);
            offset[l + k] = static_cast<std::uint32_t>(d);
            length[l + k] = static_cast<std::uint16_t>(k);
          }
        }
      }
      covered = m;
    }
    chains.insert(l);
  }
  std::vector<DeltaToken> tokens;
  for (std::uint64_t p = n; p > 0; p = from[p]) {
    tokens.push_back(length[p] == 0 ? literal_token(in[p - 1]) : DeltaToken{offset[p], length[p], 0});
  }
  return {tokens.rbegin(), tokens.rend()};
}

PackResult<ByteVec> write_delta_stream(const std::vector<DeltaToken>& tokens, std::size_t capacity_hint) {
  InterleavedBitWriter w(capacity_hint);
  for (const DeltaToken& t : tokens) {
    if (t.length == 0) {
      w.bit(0);
      w.byte(t.literal);
      continue;
    }
    // The gamma code has no form for 0.
    if (t.length < 2 || t.offset == 0) return pack_failed("assertion failed: val >= 1");
    w.bit(1);
    w.gamma(t.length - 1);
    w.gamma(t.offset);
  }
  return w.take();
}

PackResult<ByteVec> pack_delta(ByteSpan input, const DeltaOptions& options) {
  const std::uint64_t n = input.size();
  if (n >= kLengthField) return pack_failed(kTooLong);
  ByteVec out;
  write_df40_header(static_cast<std::uint32_t>(n), 0, out);
  if (n == 0) return out;
  const std::vector<DeltaToken> tokens = options.level <= 1 ? delta_greedy_parse(input) : delta_optimal_parse(input);
  auto stream = write_delta_stream(tokens, n + 128);
  if (!stream) return stream;
  if (stream->size() >= kLengthField) return pack_failed(kTooLong);
  const auto packed = static_cast<std::uint32_t>(stream->size());
  for (int i = 0; i < 4; ++i) {
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (24 - 8 * i));
  }
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
