#include "packers/lsd/encoder.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/lsd.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kLsdLongestRun = 264;
constexpr std::uint32_t kLsdLongestMatch = 256;
// A comparison needs to go no further: any candidate this long replaces a
// stored best, which never exceeds the longest codable match.
constexpr std::uint64_t kLsdDecisiveLength = kLsdLongestMatch + 1;

// The farthest distance a match of this length may code.
std::uint64_t lsd_distance_bound(std::uint64_t length) {
  if (length == 2) return 256;
  if (length == 3) return 512;
  if (length == 4) return 1024;
  return 4096;
}

// The candidate's length as the scan counts it: matching pairs up to the
// first mismatch, the pair that reaches the window's end left uncounted, and
// nothing past the decisive length.
std::uint64_t lsd_candidate_length(ByteSpan d, std::uint64_t s, std::uint64_t v, std::uint64_t bound) {
  std::uint64_t k = 0;
  while (k < kLsdDecisiveLength && d[s + k] == d[v + k] && v + k + 1 < bound) ++k;
  return k;
}

LsdMatch lsd_stored(std::uint64_t length, std::uint64_t distance) {
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kLsdLongestMatch)),
          static_cast<std::uint32_t>(distance)};
}

std::uint32_t lsd_pair(ByteSpan d, std::uint64_t x) { return (std::uint32_t{d[x]} << 8) | d[x + 1]; }

}  // namespace

void LsdBitWriter::bit(std::uint32_t b) {
  if ((acc_ & 0x80000000u) != 0) {
    const std::uint32_t word = (acc_ << 1) | b;
    words_.push_back(word);
    xor_ ^= word;
    acc_ = 1;
  } else {
    acc_ = (acc_ << 1) | b;
  }
}

void LsdBitWriter::field(std::uint32_t value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
}

void LsdBitWriter::prefix(std::initializer_list<std::uint32_t> bits) {
  for (std::uint32_t b : bits) bit(b);
}

ByteVec LsdBitWriter::finish(std::uint32_t unpacked, std::uint32_t magic) const {
  ByteVec out;
  out.reserve(words_.size() * 4 + 16);
  const auto put = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  for (std::uint32_t w : words_) put(w);
  put(acc_);
  put(acc_ ^ xor_);
  put(unpacked);
  put(magic);
  return out;
}

PackResult<void> write_lsd_literal_run(LsdBitWriter& w, std::uint32_t count) {
  if (count == 0 || count > kLsdLongestRun) {
    return pack_failed(
        fmt::format("internal: literal run is 1..=264 (8-bit 9-based long field, 5-bit short field); got {}", count));
  }
  if (count <= 8) {
    w.field(count - 1, 3);
    w.prefix({0, 0});
  } else {
    w.field(count - 9, 8);
    w.prefix({1, 1, 1});
  }
  return {};
}

// A candidate replaces the best when it is longer and its distance fits its
// length; the stored length is capped while the comparison uses the full one,
// so a farther candidate of 257 or more replaces a stored 256.
LsdMatch lsd_scan_match(ByteSpan d, std::uint64_t s, std::uint64_t window) {
  LsdMatch best;
  if (s + 2 > d.size()) return best;
  const std::uint64_t bound = std::min<std::uint64_t>(d.size(), s + window);
  for (std::uint64_t v = s + 1; v < bound; ++v) {
    if (d[v] != d[s] || v + 1 >= d.size() || d[v + 1] != d[s + 1]) continue;
    const std::uint64_t k = lsd_candidate_length(d, s, v, bound);
    if (k > best.length && v - s < lsd_distance_bound(k)) best = lsd_stored(k, v - s);
  }
  return best;
}

LsdMatchFinder::LsdMatchFinder(ByteSpan d, std::uint64_t window)
    : d_(d), window_(window), starts_(65537, 0) {
  if (d.size() < 2) return;
  const std::uint64_t pairs = d.size() - 1;
  for (std::uint64_t x = 0; x < pairs; ++x) ++starts_[lsd_pair(d, x) + 1];
  for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  order_.resize(pairs);
  rank_.resize(pairs);
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (std::uint64_t x = 0; x < pairs; ++x) {
    const std::uint32_t at = next[lsd_pair(d, x)]++;
    order_[at] = static_cast<std::uint32_t>(x);
    rank_[x] = at;
  }
}

// The scan's candidates are exactly the later positions of the same pair, in
// increasing order; this walks them the same way and skips only those that
// cannot replace the best:
// - while the stored best b is below 256, a candidate can only replace it
//   when it is longer than b, which needs its byte at b to match and the
//   window to reach past it;
// - once b is 256, only a candidate of 257 or more replaces it, and every such
//   candidate does: the scan ends with the farthest one, so the rest are
//   walked from the far end and the first of 257 or more is the answer.
LsdMatch LsdMatchFinder::find(std::uint64_t s) const {
  LsdMatch best;
  if (s + 2 > d_.size()) return best;
  const std::uint64_t bound = std::min<std::uint64_t>(d_.size(), s + window_);
  const std::uint32_t pair = lsd_pair(d_, s);
  const std::uint32_t end = starts_[pair + 1];
  std::uint32_t i = rank_[s] + 1;
  for (; i < end && best.length < kLsdLongestMatch; ++i) {
    const std::uint64_t v = order_[i];
    if (v >= bound) return best;
    const std::uint64_t b = best.length;
    if (v + b + 1 >= bound || d_[v + b] != d_[s + b]) continue;
    const std::uint64_t k = lsd_candidate_length(d_, s, v, bound);
    if (k > b && v - s < lsd_distance_bound(k)) best = lsd_stored(k, v - s);
  }
  if (best.length < kLsdLongestMatch || bound <= kLsdDecisiveLength) return best;
  // A candidate of 257 or more lies below bound − 257.
  const auto first = order_.begin() + i;
  const auto last = std::lower_bound(first, order_.begin() + end, bound - kLsdDecisiveLength);
  for (auto it = last; it != first;) {
    const std::uint64_t v = *--it;
    if (v - s >= lsd_distance_bound(kLsdDecisiveLength)) continue;
    if (d_[v + kLsdLongestMatch] != d_[s + kLsdLongestMatch]) continue;
    if (std::equal(d_.begin() + static_cast<std::ptrdiff_t>(s),
                   d_.begin() + static_cast<std::ptrdiff_t>(s + kLsdDecisiveLength),
                   d_.begin() + static_cast<std::ptrdiff_t>(v))) {
      return lsd_stored(kLsdDecisiveLength, v - s);
    }
  }
  return best;
}

std::vector<LsdMatch> lsd_parse(ByteSpan input, std::uint64_t window, LsdSearch search) {
  std::vector<LsdMatch> tokens;
  const std::optional<LsdMatchFinder> finder =
      search == LsdSearch::indexed ? std::optional<LsdMatchFinder>(std::in_place, input, window) : std::nullopt;
  for (std::uint64_t s = 0; s < input.size();) {
    LsdMatch m = finder ? finder->find(s) : lsd_scan_match(input, s, window);
    if (m.length < 2) m = LsdMatch{};
    tokens.push_back(m);
    s += m.length;
  }
  return tokens;
}

PackResult<ByteVec> pack_lsd_searched(ByteSpan input, std::uint32_t window, std::uint32_t magic, LsdSearch search) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("lsd input exceeds its 32-bit length field");
  }
  LsdBitWriter w;
  std::uint32_t pending = 0;
  const auto flush = [&]() -> PackResult<void> {
    if (pending == 0) return {};
    const std::uint32_t count = pending;
    pending = 0;
    return write_lsd_literal_run(w, count);
  };
  std::uint64_t s = 0;
  for (const LsdMatch& m : lsd_parse(input, window, search)) {
    if (m.length < 2) {
      w.field(input[s], 8);
      ++s;
      if (++pending == kLsdLongestRun) {
        if (auto r = flush(); !r) return std::unexpected(std::move(r.error()));
      }
      continue;
    }
    if (auto r = flush(); !r) return std::unexpected(std::move(r.error()));
    switch (m.length) {
      case 2:
        w.field(m.distance, 8);
        w.prefix({1, 0});
        break;
      case 3:
        w.field(m.distance, 9);
        w.prefix({0, 0, 1});
        break;
      case 4:
        w.field(m.distance, 10);
        w.prefix({1, 0, 1});
        break;
      default:
        w.field(m.distance, 12);
        w.field(m.length - 1, 8);
        w.prefix({0, 1, 1});
        break;
    }
    s += m.length;
  }
  if (auto r = flush(); !r) return std::unexpected(std::move(r.error()));
  return w.finish(static_cast<std::uint32_t>(input.size()), magic);
}

PackResult<ByteVec> pack_lsd(ByteSpan input, std::uint32_t window, std::uint32_t magic) {
  return pack_lsd_searched(input, window, magic, LsdSearch::indexed);
}

}  // namespace vq::pack
