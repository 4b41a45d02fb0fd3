// The Doynamite encoder: a greedy and a cost-optimal parse over the same
// hash chains, and the writer of the interleaved bit and byte stream.
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/doynamite/parse.hpp"
#include "packers/interleaved_bits.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::uint64_t kWindow = 65536;
constexpr std::uint64_t kGreedyLongest = 65536;
constexpr unsigned kGreedyCandidates = 32;
constexpr std::uint64_t kOptimalLongest = 1024;
constexpr unsigned kOptimalCandidates = 64;
constexpr std::string_view kTooLong = "doynamite input exceeds its 32-bit length field";

// The chains: `head` by hash holds the latest position + 1 (0: none), `link`
// by position the one inserted before it with the same hash.
class DoynChains {
 public:
  explicit DoynChains(ByteSpan input) : in_(input), head_(65536, 0), link_(input.size(), 0) {}

  std::uint32_t hash(std::uint64_t p) const {
    const std::uint32_t w = in_[p] + 256u * in_[p + 1];
    return (w * 40503u >> 8) & 0xFFFFu;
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

// Bits of a match's offset: the short form below 257, else the form bit,
// the gamma of the high part and the low byte.
std::uint64_t offset_bits(std::uint64_t d) { return d <= 256 ? 9 : 8 + 2 * bit_count((d - 1) >> 8); }

DoynamiteToken literal_token(std::uint8_t b) { return DoynamiteToken{0, 0, b}; }

}  // namespace

std::vector<DoynamiteToken> doynamite_greedy_parse(ByteSpan input) {
  const std::uint64_t n = input.size();
  std::vector<DoynamiteToken> tokens;
  DoynChains chains(input);
  const std::uint8_t* in = input.data();
  std::uint64_t k = 0;
  while (k < n) {
    if (n - k < 2) {
      tokens.push_back(literal_token(in[k]));
      break;
    }
    const std::uint64_t most = std::min(n - k, kGreedyLongest);
    std::uint64_t best = 0;
    std::uint64_t best_at = 0;
    unsigned seen = 0;
    for (std::uint32_t cand = chains.first(k); cand != 0 && seen < kGreedyCandidates; ++seen) {
      const std::uint64_t c = cand - 1;
      if (k - c > kWindow) break;
      cand = chains.next(c);
      // Only a longer match counts, so a candidate must agree at `best`.
      if (best != 0 && in[c + best] != in[k + best]) continue;
      const std::uint64_t m = match_length_at(input, c, k, most);
      if (m >= 2 && m > best) {
        best = m;
        best_at = c;
        // Nothing further back can be longer.
        if (best == most) break;
      }
    }
    chains.insert(k);
    if (best == 0) {
      tokens.push_back(literal_token(in[k]));
      ++k;
      continue;
    }
    tokens.push_back(DoynamiteToken{static_cast<std::uint32_t>(k - best_at), static_cast<std::uint32_t>(best), 0});
    for (std::uint64_t p = k + 1; p < k + best && p + 1 < n; ++p) chains.insert(p);
    k += best;
  }
  return tokens;
}

// The candidates come nearest first and their offsets cost no fewer bits
// the further back they are, so a length that a nearer candidate already
// reached cannot be made strictly cheaper by a later one: each candidate
// only tries the lengths beyond all before it, and the walk ends once one
// reaches the longest. The lengths tried are still tried in the order of
// the plain walk, so ties keep the path recorded first.
std::vector<DoynamiteToken> doynamite_optimal_parse(ByteSpan input) {
  const std::uint64_t n = input.size();
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> cost(n + 1, kUnreached);
  std::vector<std::uint32_t> from(n + 1, 0);
  std::vector<std::uint32_t> distance(n + 1, 0);
  std::vector<std::uint16_t> length(n + 1, 0);
  cost[0] = 0;
  DoynChains chains(input);
  const std::uint8_t* in = input.data();
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t here = cost[k];
    if (here + 9 < cost[k + 1]) {
      cost[k + 1] = here + 9;
      from[k + 1] = static_cast<std::uint32_t>(k);
      length[k + 1] = 0;
    }
    if (n - k < 2) continue;
    const std::uint64_t most = std::min(n - k, kOptimalLongest);
    std::uint64_t covered = 1;
    unsigned seen = 0;
    for (std::uint32_t cand = chains.first(k); cand != 0 && seen < kOptimalCandidates && covered < most; ++seen) {
      const std::uint64_t c = cand - 1;
      const std::uint64_t d = k - c;
      if (d > kWindow) break;
      cand = chains.next(c);
      if (in[c + covered] != in[k + covered]) continue;
      const std::uint64_t m = match_length_at(input, c, k, most);
      if (m <= covered) continue;
      const std::uint64_t base = here + offset_bits(d);
      // Lengths whose gamma has the same number of bits cost the same.
      for (std::uint64_t len = covered + 1; len <= m;) {
        const unsigned b = bit_count(len - 1);
        const std::uint64_t total = base + 2 * b;
        const std::uint64_t band_end = std::min<std::uint64_t>(m, std::uint64_t{1} << b);
        for (; len <= band_end; ++len) {
          if (total < cost[k + len]) {
            cost[k + len] = total;
            from[k + len] = static_cast<std::uint32_t>(k);
            distance[k + len] = static_cast<std::uint32_t>(d);
            length[k + len] = static_cast<std::uint16_t>(len);
          }
        }
      }
      covered = m;
    }
    chains.insert(k);
  }
  std::vector<DoynamiteToken> tokens;
  for (std::uint64_t p = n; p > 0; p = from[p]) {
    if (length[p] == 0) {
      tokens.push_back(literal_token(in[p - 1]));
    } else {
      tokens.push_back(DoynamiteToken{distance[p], length[p], 0});
    }
  }
  return {tokens.rbegin(), tokens.rend()};
}

PackResult<ByteVec> emit_doynamite_stream(const std::vector<DoynamiteToken>& tokens, std::size_t capacity_hint) {
  InterleavedBitWriter w(capacity_hint);
  for (const DoynamiteToken& t : tokens) {
    if (t.length == 0) {
      w.bit(0);
      w.byte(t.literal);
      continue;
    }
    if (t.length < 2) return pack_failed("assertion failed: val >= 1");
    if (t.distance == 0 || t.distance > kWindow) {
      return pack_failed(fmt::format("internal: doynamite match distance {} outside 1 to 65536", t.distance));
    }
    w.bit(1);
    w.gamma(t.length - 1);
    const std::uint32_t d = t.distance - 1;
    if (d < 256) {
      w.bit(0);
    } else {
      w.bit(1);
      w.gamma(d >> 8);
    }
    w.byte(static_cast<std::uint8_t>(d & 0xFF));
  }
  return w.take();
}

PackResult<ByteVec> pack_doynamite(ByteSpan input, const DoynamiteOptions& options) {
  const std::uint64_t n = input.size();
  if (n >= kLengthField) return pack_failed(kTooLong);
  ByteVec out;
  write_doynamite_header(out, static_cast<std::uint32_t>(n), 0);
  if (n == 0) return out;
  const std::vector<DoynamiteToken> tokens =
      options.level <= 1 ? doynamite_greedy_parse(input) : doynamite_optimal_parse(input);
  auto stream = emit_doynamite_stream(tokens, n + 128);
  if (!stream) return stream;
  if (stream->size() >= kLengthField) return pack_failed(kTooLong);
  const auto p = static_cast<std::uint32_t>(stream->size());
  for (int i = 0; i < 4; ++i) out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (24 - 8 * i));
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
