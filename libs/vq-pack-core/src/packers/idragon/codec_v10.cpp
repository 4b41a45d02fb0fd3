#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "packers/length_class_window.hpp"
#include "vq/pack/packers/idragon.hpp"

namespace vq::pack {
namespace {

// Most significant bit first; a byte is fetched when the last one is used up.
class Bits {
 public:
  explicit Bits(ByteSpan s) : s_(s) {}
  PackResult<std::uint32_t> bit() {
    if (left_ == 0) {
      if (next_ >= s_.size()) return corrupt(next_, "unexpected EOF in bitstream");
      cur_ = s_[next_++];
      left_ = 8;
    }
    --left_;
    return (cur_ >> left_) & 1u;
  }
  PackResult<std::uint32_t> bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      VQ_PACK_TRY(b, bit());
      v = (v << 1) | b;
    }
    return v;
  }
  std::uint64_t consumed() const { return next_; }

 private:
  ByteSpan s_;
  std::size_t next_ = 0;
  std::uint8_t cur_ = 0;
  int left_ = 0;
};

constexpr std::uint32_t kMaxOffset = 9280;
constexpr std::size_t kMaxLength = 1024;

class BitWriter {
 public:
  void put(std::uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      if (used_ == 0) out_.push_back(0);
      if ((v >> i) & 1) out_.back() = static_cast<std::uint8_t>(out_.back() | (0x80 >> used_));
      used_ = (used_ + 1) & 7;
    }
  }
  ByteVec finish() { return std::move(out_); }

 private:
  ByteVec out_;
  int used_ = 0;
};

int significant_bits(std::uint64_t v) { return static_cast<int>(std::bit_width(v)); }

std::uint64_t offset_cost(std::uint64_t d) { return d <= 64 ? 8 : d <= 1088 ? 13 : 16; }

struct Step {
  std::uint32_t start = 0;
  std::uint32_t offset = 0;  // 0: a literal
  std::uint32_t length = 1;
};

}  // namespace

PackResult<ByteVec> depack_idragon_codec(ByteSpan stream, std::uint64_t unpacked_len) {
  ByteVec out;
  if (unpacked_len == 0) return out;
  // A gamma length may declare far more than a short stream holds: the
  // output grows with the copies instead of being reserved at once.
  out.reserve(static_cast<std::size_t>(std::min(unpacked_len, kDefaultDepackLimit)));
  Bits in(stream);
  while (out.size() < unpacked_len) {
    VQ_PACK_TRY(kind, in.bit());
    if (kind == 0) {
      VQ_PACK_TRY(byte, in.bits(8));
      out.push_back(static_cast<std::uint8_t>(byte));
      continue;
    }
    std::uint64_t offset = 0;
    VQ_PACK_TRY(far, in.bit());
    if (far == 0) {
      VQ_PACK_TRY(v, in.bits(6));
      offset = v + 1;
    } else {
      VQ_PACK_TRY(farther, in.bit());
      VQ_PACK_TRY(v, in.bits(farther == 0 ? 10 : 13));
      offset = v + (farther == 0 ? 65 : 1089);
    }
    if (offset > out.size()) {
      return corrupt(in.consumed(), fmt::format("invalid match offset {} (out len {})", offset, out.size()));
    }
    int zeros = 0;
    while (true) {
      VQ_PACK_TRY(b, in.bit());
      if (b == 1) break;
      if (zeros == 30) return corrupt(in.consumed(), "elias gamma overflow");
      ++zeros;
    }
    VQ_PACK_TRY(low, in.bits(zeros));
    const std::uint64_t length = (std::uint64_t{1} << zeros) + low + 1;
    const std::uint64_t n = std::min(length, unpacked_len - out.size());
    for (std::uint64_t k = 0; k < n; ++k) out.push_back(out[out.size() - offset]);
  }
  return out;
}

namespace {

// The lengths of one gamma size: `bits` significant bits of length - 1.
constexpr std::size_t idragon_gamma_first(int bits) { return (std::size_t{1} << (bits - 1)) + 1; }
constexpr std::size_t idragon_gamma_last(int bits) { return std::size_t{1} << bits; }
constexpr int kIdragonGammaSizes = 10;  // lengths 2 to 1,024

}  // namespace

// The cheapest parse, position by position: each position's cost is final
// when the walk reaches it, and its literal and its matches lower the costs
// ahead of it.
ByteVec pack_idragon_stream(ByteSpan input, std::uint8_t level) {
  const std::size_t n = input.size();
  if (n == 0) return {};
  if (n >= std::numeric_limits<std::uint32_t>::max()) optimal_invariant_broken();
  // The ways to reach each position lowered one by one, and the matches
  // of a gamma size that cover all of its lengths, in their windows: a
  // match of a long run lowers the 512 positions of its widest size with
  // one entry.
  std::vector<ClassOffer> direct(n + 1);
  std::vector<LengthClassWindow> windows;
  windows.reserve(kIdragonGammaSizes);
  for (int bits = 1; bits <= kIdragonGammaSizes; ++bits) {
    windows.emplace_back(idragon_gamma_first(bits), idragon_gamma_last(bits));
  }
  std::vector<Step> step(n + 1);
  std::vector<std::uint64_t> cost(n + 1, std::numeric_limits<std::uint64_t>::max());
  const auto lower = [&direct](std::size_t j, const ClassOffer& r) {
    if (class_offer_before(r, direct[j])) direct[j] = r;
  };
  // The best way to reach j, once every position before it has made its
  // offers.
  // The windows that hold entries, one bit each: on data without long
  // matches most are idle, and asking them all at every position showed.
  unsigned busy = 0;
  const auto settle = [&](std::size_t j) {
    ClassOffer best = direct[j];
    for (unsigned left = busy; left != 0; left &= left - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(left));
      LengthClassWindow& w = windows[k];
      const ClassOffer r = w.at(j);
      if (class_offer_before(r, best)) best = r;
      if (w.idle()) busy &= ~(1u << k);
    }
    cost[j] = best.cost;
    step[j] = {best.start, best.distance, static_cast<std::uint32_t>(j - best.start)};
  };
  std::vector<std::uint32_t> head(1u << 16, 0);  // position + 1; 0: none
  std::vector<std::uint32_t> chain(n, 0);
  const int candidates = level < 7 ? 16 : 64;
  cost[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) settle(i);
    const auto at = static_cast<std::uint32_t>(i);
    lower(i + 1, {cost[i] + 9, at, 0});
    if (i + 2 > n) continue;
    const std::uint32_t word = input[i] + 256u * input[i + 1];
    const std::uint32_t h = ((word * 40503u) >> 8) & 0xFFFF;
    // Candidates come nearest first, so each one's offset costs at least as
    // much as the ones before: it can only lower the cost of lengths beyond
    // the longest match seen so far from this position.
    const std::size_t cap = std::min(n - i, kMaxLength);
    std::size_t longest = 1;
    int visited = 0;
    for (std::uint32_t c = head[h]; c != 0 && visited < candidates && longest < cap; c = chain[c - 1], ++visited) {
      const std::size_t cand = c - 1;
      const std::size_t d = i - cand;
      if (d > kMaxOffset) break;
      if (input[cand + longest] != input[i + longest]) continue;
      const std::size_t l = match_length_at(input, cand, i, cap);
      if (l <= longest) continue;
      const std::size_t from = longest + 1;
      longest = l;
      // One cost for each run of lengths whose gamma code has the same size.
      const std::uint64_t base = cost[i] + offset_cost(d);
      for (int bits = significant_bits(from - 1); bits <= kIdragonGammaSizes && idragon_gamma_first(bits) <= l;
           ++bits) {
        const ClassOffer r{base + 2 * std::uint64_t(bits) - 1, at, static_cast<std::uint32_t>(d)};
        const std::size_t lo = std::max(from, idragon_gamma_first(bits));
        const std::size_t hi = std::min(l, idragon_gamma_last(bits));
        // Sizes of fewer than 16 lengths cost less lowered one by one.
        if (bits >= 5 && lo == idragon_gamma_first(bits) && hi == idragon_gamma_last(bits)) {
          windows[static_cast<std::size_t>(bits - 1)].add(r);
          busy |= 1u << (bits - 1);
        } else {
          for (std::size_t k = lo; k <= hi; ++k) lower(i + k, r);
        }
      }
    }
    chain[i] = head[h];
    head[h] = static_cast<std::uint32_t>(i + 1);
  }
  settle(n);
  std::vector<std::uint32_t> ends;
  for (std::size_t p = n; p > 0; p = step[p].start) ends.push_back(static_cast<std::uint32_t>(p));
  BitWriter w;
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    const Step& s = step[*it];
    if (s.offset == 0) {
      w.put(0, 1);
      w.put(input[s.start], 8);
      continue;
    }
    if (s.offset <= 64) {
      w.put(0b10, 2);
      w.put(s.offset - 1, 6);
    } else if (s.offset <= 1088) {
      w.put(0b110, 3);
      w.put(s.offset - 65, 10);
    } else {
      w.put(0b111, 3);
      w.put(s.offset - 1089, 13);
    }
    const std::uint32_t g = s.length - 1;
    const int nbits = significant_bits(g) - 1;
    w.put(0, nbits);
    w.put(1, 1);
    w.put(g, nbits);  // the low bits below the leading one
  }
  return w.finish();
}

}  // namespace vq::pack
