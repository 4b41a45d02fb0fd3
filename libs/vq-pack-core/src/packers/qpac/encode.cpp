#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/match_chains.hpp"
#include "vq/pack/packers/qpac.hpp"

// The Q-Pac 3 encoder: the cheapest stream in bits over every literal and
// every length of the chain candidates, found as a shortest path from the
// first position to the last.
namespace vq::pack {
namespace {

constexpr std::uint64_t kQpacFarthest = 4096;
constexpr std::uint64_t kQpacNear = 128;  // farther distances take 5 more bits
constexpr std::uint64_t kQpacLongest = 275;
constexpr std::uint32_t kQpacUnreached = std::numeric_limits<std::uint32_t>::max();

std::uint32_t qpac_length_bits(std::uint64_t length) {
  if (length < 5) return 2;
  if (length < 20) return 6;
  return 14;
}

// The token that reaches a position: distance 0 is a literal.
struct QpacStep {
  std::uint16_t distance = 0;
  std::uint16_t length = 0;
};

// Bits from bit 7 of each byte down; a byte is opened when a bit needs it.
class QpacBitWriter {
 public:
  explicit QpacBitWriter(std::size_t capacity) { out_.reserve(capacity); }
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (mask_ == 0) {
        out_.push_back(0);
        mask_ = 0x80;
      }
      if ((value >> i & 1u) != 0) out_.back() = static_cast<std::uint8_t>(out_.back() | mask_);
      mask_ >>= 1;
    }
  }
  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
  unsigned mask_ = 0;
};

}  // namespace

// The parse makes, at each position, the literal's edge and one edge per
// length. The plain parse offers every length of every candidate and
// keeps the first strictly cheaper edge; since the candidates come nearest
// first and a length costs the same from every candidate of one distance
// class, the edge of a length that survives is the first candidate reaching
// it among those of the cheapest class (a near one where any near one
// reaches it). Each length is therefore offered once, from that candidate.
PackResult<ByteVec> qpac_encode(ByteSpan input, std::uint8_t level) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("qpac input exceeds its 32-bit length field");
  }
  if (input.size() > kQpacInputCeiling) {
    return pack_failed("qpac input exceeds the packer's ceiling of 32 MiB (its parse keeps 12 bytes per input byte)");
  }
  const std::size_t n = input.size();
  const std::size_t depth = level < 7 ? 16 : 64;
  std::vector<std::uint32_t> cost(n + 1, kQpacUnreached);
  std::vector<QpacStep> step(n + 1);
  cost[0] = 0;
  HashChains<PairHashKey> finder(input);
  // Per length (2 to 275) the distance of the candidate that offers it.
  std::vector<std::uint16_t> offer(kQpacLongest + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t here = cost[i];
    if (here + 9 < cost[i + 1]) {
      cost[i + 1] = here + 9;
      step[i + 1] = QpacStep{0, 1};
    }
    if (i + 2 <= n) {
      const std::size_t limit = std::min<std::size_t>(n - i, kQpacLongest);
      std::size_t covered = 1;
      std::size_t seen = 0;
      for (std::uint32_t c = finder.first(i); c != kNoChainEntry && seen < depth && covered < limit;
           c = finder.next(c), ++seen) {
        const std::size_t d = i - c;
        if (d > kQpacFarthest) break;
        // A candidate that differs at the covered length reaches no length
        // that is not offered already.
        if (input[c + covered] != input[i + covered]) continue;
        const std::size_t l = match_length_at(input, c, i, limit);
        for (std::size_t len = covered + 1; len <= l; ++len) offer[len] = static_cast<std::uint16_t>(d);
        covered = std::max(covered, l);
      }
      for (std::size_t len = 2; len <= covered; ++len) {
        const std::uint32_t c = here + 9 + (offer[len] > kQpacNear ? 5 : 0) + qpac_length_bits(len);
        if (c < cost[i + len]) {
          cost[i + len] = c;
          step[i + len] = QpacStep{offer[len], static_cast<std::uint16_t>(len)};
        }
      }
    }
    finder.insert(i);
  }

  // The positions the tokens end at, from the last back to the first.
  std::vector<std::uint32_t> ends;
  for (std::size_t p = n; p > 0; p -= step[p].length) ends.push_back(static_cast<std::uint32_t>(p));
  QpacBitWriter w(n + 128);
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const QpacStep* t = &step[*end];
    if (t->distance == 0) {
      w.bits(0, 1);
      w.bits(input[*end - 1], 8);
      continue;
    }
    w.bits(1, 1);
    if (t->distance <= kQpacNear) {
      w.bits(0, 1);
      w.bits(t->distance - 1u, 7);
    } else {
      w.bits(1, 1);
      w.bits(t->distance - 1u, 12);
    }
    const std::uint32_t len = t->length;
    if (len < 5) {
      w.bits(len - 2, 2);
    } else if (len < 20) {
      w.bits(3, 2);
      w.bits(len - 5, 4);
    } else {
      w.bits(0x3F, 6);
      w.bits(len - 20, 8);
    }
  }
  return w.take();
}

}  // namespace vq::pack
