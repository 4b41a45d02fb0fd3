// The F-Packer 2 packer: a hashed chain match finder, a greedy parse for
// level 1 and a bit-cost shortest path for levels 2 to 9, and the writer
// that interleaves control bytes with the literal bytes.
#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/ftlp/parse.hpp"
#include "packers/interleaved_bits.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxDistance = 65536;
constexpr std::size_t kGreedyLongest = 65536;
constexpr std::size_t kOptimalLongest = 1024;
constexpr std::size_t kGreedyCandidates = 32;
constexpr std::size_t kOptimalCandidates = 64;
constexpr std::uint64_t kLiteralCost = 9;

// The chain of earlier positions that share a hash of their first two
// bytes, most recent first.
class Chains {
 public:
  explicit Chains(ByteSpan input) : input_(input), head_(65536, kNone), chain_(input.size(), kNone) {}
  // Positions with a following byte only.
  void enter(std::size_t p) {
    const std::uint32_t h = hash(p);
    chain_[p] = head_[h];
    head_[h] = static_cast<std::uint32_t>(p);
  }
  std::uint32_t first(std::size_t p) const { return head_[hash(p)]; }
  std::uint32_t next(std::uint32_t c) const { return chain_[c]; }

 private:
  std::uint32_t hash(std::size_t p) const {
    const std::uint32_t pair = input_[p] + 256u * input_[p + 1];
    return (pair * 40503u >> 8) & 0xFFFFu;
  }
  ByteSpan input_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> chain_;
};

std::size_t common_length(ByteSpan input, std::size_t p, std::size_t c, std::size_t most) {
  std::size_t u = 0;
  while (u < most && input[p + u] == input[c + u]) ++u;
  return u;
}

// The size of the interleaved gamma code of v >= 1.
constexpr std::uint64_t gamma_bits(std::uint64_t v) { return 2 * (std::bit_width(v) - 1) + 1; }

// The length code of each length the optimal parse takes: gamma(length - 1).
constexpr auto kLengthBits = [] {
  std::array<std::uint8_t, kOptimalLongest + 1> t{};
  for (std::size_t k = 2; k <= kOptimalLongest; ++k) t[k] = static_cast<std::uint8_t>(gamma_bits(k - 1));
  return t;
}();

}  // namespace

std::vector<FtlpToken> ftlp_greedy_parse(ByteSpan input) {
  const std::size_t n = input.size();
  Chains chains(input);
  std::vector<FtlpToken> tokens;
  std::size_t p = 0;
  while (p < n) {
    if (n - p < 2) {
      tokens.push_back({});
      ++p;
      continue;
    }
    const std::size_t most = std::min(n - p, kGreedyLongest);
    FtlpToken best{1, 0};
    std::size_t walked = 0;
    for (std::uint32_t c = chains.first(p); c != kNone && walked < kGreedyCandidates; c = chains.next(c), ++walked) {
      if (p - c > kMaxDistance) break;
      const std::size_t u = common_length(input, p, c, most);
      if (u >= 2 && u > best.length) best = {static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(p - c)};
      // Nothing farther can be strictly longer.
      if (u == most) break;
    }
    chains.enter(p);
    if (best.distance == 0) {
      tokens.push_back({});
      ++p;
      continue;
    }
    tokens.push_back(best);
    for (std::size_t q = p + 1; q < p + best.length; ++q) {
      if (q + 2 <= n) chains.enter(q);
    }
    p += best.length;
  }
  return tokens;
}

// Each position keeps its cost and the edge that reaches it; the edge's
// length gives its predecessor.
std::vector<FtlpToken> ftlp_optimal_parse(ByteSpan input, FtlpLengthScan scan) {
  const std::size_t n = input.size();
  constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> cost(n + 1, kUnset);
  std::vector<FtlpToken> edge(n + 1);
  cost[0] = 0;
  Chains chains(input);
  for (std::size_t l = 0; l < n; ++l) {
    if (cost[l] + kLiteralCost < cost[l + 1]) {
      cost[l + 1] = cost[l] + kLiteralCost;
      edge[l + 1] = {};
    }
    if (n - l < 2) continue;
    const std::size_t most = std::min(n - l, kOptimalLongest);
    // Candidates come nearest first and a distance's code never shrinks
    // as the distance grows: a length that a nearer candidate offered
    // costs no less from a farther one, and an equal cost never replaces
    // an edge. Only the lengths past the nearer candidates' can improve.
    std::size_t covered = 1;
    std::size_t walked = 0;
    for (std::uint32_t c = chains.first(l); c != kNone && walked < kOptimalCandidates; c = chains.next(c), ++walked) {
      const std::size_t d = l - c;
      if (d > kMaxDistance) break;
      const std::size_t m = common_length(input, l, c, most);
      if (m < 2) continue;
      const std::size_t from = scan == FtlpLengthScan::every ? 2 : std::max<std::size_t>(2, covered + 1);
      const std::uint64_t base = cost[l] + 1 + gamma_bits(d);
      for (std::size_t k = from; k <= m; ++k) {
        const std::uint64_t v = base + kLengthBits[k];
        if (v < cost[l + k]) {
          cost[l + k] = v;
          edge[l + k] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(d)};
        }
      }
      covered = std::max(covered, m);
      if (scan == FtlpLengthScan::past_nearer && covered == most) break;
    }
    chains.enter(l);
  }
  std::vector<FtlpToken> tokens;
  for (std::size_t p = n; p > 0; p -= edge[p].length) tokens.push_back(edge[p]);
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

void write_ftlp_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t payload_len) {
  out.insert(out.end(), {'F', 'T', 'L', '2'});
  for (const std::uint32_t v : {unpacked_len, payload_len}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  }
}

PackResult<ByteVec> pack_ftlp(ByteSpan input, const FtlpOptions& options) {
  // Positions live in 32-bit chain entries, and the length in a 32-bit field.
  if (input.size() > 0xFFFFFFFEu) return pack_failed("F-Packer 2 input exceeds its 32-bit length field");
  const std::vector<FtlpToken> tokens = options.level <= 1 ? ftlp_greedy_parse(input) : ftlp_optimal_parse(input);
  InterleavedBitWriter w(input.size() + 128);
  std::size_t p = 0;
  for (const FtlpToken& t : tokens) {
    if (t.distance == 0) {
      w.bit(0);
      w.byte(input[p]);
    } else {
      w.bit(1);
      w.gamma(t.length - 1);
      w.gamma(t.distance);
    }
    p += t.length;
  }
  const ByteVec& payload = w.bytes();
  if (payload.size() > 0xFFFFFFFFu) return pack_failed("F-Packer 2 payload exceeds its 32-bit length field");
  ByteVec out;
  out.reserve(12 + payload.size());
  write_ftlp_header(out, static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace vq::pack
