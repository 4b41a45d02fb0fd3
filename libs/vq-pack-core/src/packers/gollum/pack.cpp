// The Gollum encoder: a greedy parse whose rule is "the longest match in the
// window, the farthest among equally long ones", and the writer of the
// container and its token stream.
//
// The rule as written tries every earlier position of the window in turn.
// The search here finds the same match from a suffix array of the input,
// sorted on at least the first 259 bytes of each suffix (all that a match
// can use): the positions that share L bytes with the current one are one run
// of ranks around its own, so the longest match is the one of the nearest
// ranks still inside the window, and the farthest of that length is the
// smallest position inside the run of ranks that share it.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/gollum.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kLengthField = std::uint64_t{1} << 32;
constexpr std::uint32_t kMinMatch = 4;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The suffixes in the order of their first 259 bytes or more (a suffix that
// ends first sorts first; the order among equal prefixes is of no account):
// a sort on the first seven bytes, then prefix doubling with counting sorts,
// O(n) a round, six rounds at most.
std::vector<std::uint32_t> sorted_suffixes(ByteSpan in) {
  const std::size_t n = in.size();
  std::vector<std::uint32_t> sa(n);
  std::vector<std::uint32_t> rank(n);
  std::uint32_t classes = 0;
  {
    // The seven bytes padded with zeros, then how many of them there are.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys(n);
    std::uint64_t seven = 0;
    for (std::size_t i = 0; i < 7 && i < n; ++i) seven |= std::uint64_t{in[i]} << (48 - 8 * i);
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] = {seven << 8 | std::min<std::size_t>(n - i, 7), static_cast<std::uint32_t>(i)};
      seven = (seven << 8 & 0xFFFFFFFFFFFFFFull) | (i + 7 < n ? in[i + 7] : 0u);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && keys[i].first != keys[i - 1].first) ++classes;
      sa[i] = keys[i].second;
      rank[keys[i].second] = classes;
    }
  }
  std::vector<std::uint32_t> tmp(n);
  std::vector<std::uint32_t> count(n + 1, 0);
  for (std::size_t k = 7; k < kGollumLongestMatch && classes + 1 < n; k <<= 1) {
    // By the second half first: the suffixes without one lead.
    std::size_t t = 0;
    for (std::size_t i = n - std::min(k, n); i < n; ++i) tmp[t++] = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < n; ++i) {
      if (sa[i] >= k) tmp[t++] = static_cast<std::uint32_t>(sa[i] - k);
    }
    std::fill(count.begin(), count.begin() + classes + 2, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[rank[i] + 1];
    for (std::size_t c = 1; c <= classes + 1; ++c) count[c] += count[c - 1];
    for (std::size_t i = 0; i < n; ++i) sa[count[rank[tmp[i]]]++] = tmp[i];
    const auto second = [&](std::uint32_t p) { return p + k < n ? std::int64_t{rank[p + k]} : -1; };
    classes = 0;
    tmp[sa[0]] = 0;
    for (std::size_t i = 1; i < n; ++i) {
      if (rank[sa[i]] != rank[sa[i - 1]] || second(sa[i]) != second(sa[i - 1])) ++classes;
      tmp[sa[i]] = classes;
    }
    rank.swap(tmp);
  }
  return sa;
}

// A minimum tree over a fixed number of slots, with the searches for the
// nearest slot below a bound on either side.
class MinTree {
 public:
  explicit MinTree(std::size_t n) : size_(std::bit_ceil(std::max<std::size_t>(n, 1))), t_(2 * size_, kNone) {}

  void set(std::size_t i, std::uint32_t v) {
    std::size_t x = i + size_;
    t_[x] = v;
    for (x >>= 1; x >= 1; x >>= 1) t_[x] = std::min(t_[2 * x], t_[2 * x + 1]);
  }
  // Builds the inner nodes once the leaves are set with `leaf`.
  void leaf(std::size_t i, std::uint32_t v) { t_[i + size_] = v; }
  void build() {
    for (std::size_t x = size_ - 1; x >= 1; --x) t_[x] = std::min(t_[2 * x], t_[2 * x + 1]);
  }
  // The smallest value in [lo, hi].
  std::uint32_t min(std::size_t lo, std::size_t hi) const {
    std::uint32_t best = kNone;
    for (lo += size_, hi += size_ + 1; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) best = std::min(best, t_[lo++]);
      if (hi & 1) best = std::min(best, t_[--hi]);
    }
    return best;
  }
  // The largest slot at most `i` holding less than `bound`, or kNone.
  std::size_t last_below(std::size_t i, std::uint32_t bound) const {
    std::size_t x = i + size_;
    if (t_[x] < bound) return i;
    for (;;) {
      if (x == 1) return kNone;
      if ((x & 1) != 0 && t_[x - 1] < bound) {
        x -= 1;
        break;
      }
      x >>= 1;
    }
    while (x < size_) x = t_[2 * x + 1] < bound ? 2 * x + 1 : 2 * x;
    return x - size_;
  }
  // The smallest slot at least `i` holding less than `bound`, or kNone.
  std::size_t first_below(std::size_t i, std::uint32_t bound) const {
    std::size_t x = i + size_;
    if (t_[x] < bound) return i;
    for (;;) {
      if (x == 1) return kNone;
      if ((x & 1) == 0 && t_[x + 1] < bound) {
        x += 1;
        break;
      }
      x >>= 1;
    }
    while (x < size_) x = t_[2 * x] < bound ? 2 * x : 2 * x + 1;
    return x - size_;
  }

 private:
  std::size_t size_;
  std::vector<std::uint32_t> t_;
};

class FarthestMatchFinder {
 public:
  FarthestMatchFinder(ByteSpan in, std::uint32_t window)
      : in_(in), window_(window), rank_(in.size()), lcp_(in.size()), pos_(in.size()) {
    const std::size_t n = in.size();
    const std::vector<std::uint32_t> sa = sorted_suffixes(in);
    for (std::size_t r = 0; r < n; ++r) rank_[sa[r]] = static_cast<std::uint32_t>(r);
    // lcp_ at rank r: the bytes that r shares with r - 1, at most what a
    // match can use.
    for (std::size_t r = 1; r < n; ++r) {
      const std::uint32_t a = sa[r - 1];
      const std::uint32_t b = sa[r];
      const auto most = static_cast<std::uint32_t>(std::min<std::uint64_t>(kGollumLongestMatch, n - std::max(a, b)));
      lcp_.leaf(r, static_cast<std::uint32_t>(match_length_at(in, a, b, most)));
    }
    lcp_.build();
  }

  // The match at `s` ({0, 0} for none of 4 bytes or more); positions are
  // asked for in increasing order.
  GollumToken longest(std::size_t s) {
    for (; added_ < s; ++added_) {
      pos_.set(rank_[added_], static_cast<std::uint32_t>(added_));
      if (in_.size() - added_ >= kMinMatch) head_[hash4(added_)] = static_cast<std::uint32_t>(added_ + 1);
    }
    for (; removed_ + window_ < s; ++removed_) pos_.set(rank_[removed_], kNone);
    // No earlier position of the window starts with the same four bytes
    // when the latest one of their hash lies before it: a literal, without
    // asking the trees.
    const std::uint32_t latest = head_[hash4(s)];
    if (latest == 0 || latest - 1 + std::uint64_t{window_} < s) return {};
    const std::size_t r = rank_[s];
    const std::size_t last = in_.size() - 1;
    // The nearest ranks of the window on either side, and what they share.
    std::uint32_t best = 0;
    const std::size_t below = r == 0 ? kNone : pos_.last_below(r - 1, kNone);
    if (below != kNone) best = lcp_.min(below + 1, r);
    const std::size_t above = r == last ? kNone : pos_.first_below(r + 1, kNone);
    if (above != kNone) best = std::max(best, lcp_.min(r + 1, above));
    best = std::min<std::uint32_t>(best, kGollumLongestMatch);
    if (best < kMinMatch) return {};
    // Every rank that shares `best` bytes, and the smallest position of the
    // window among them.
    const std::size_t cut_below = lcp_.last_below(r, best);
    const std::size_t lo = cut_below == kNone ? 0 : cut_below;
    const std::size_t cut_above = r == last ? kNone : lcp_.first_below(r + 1, best);
    const std::size_t hi = cut_above == kNone ? last : cut_above - 1;
    const std::uint32_t j = pos_.min(lo, hi);
    return GollumToken{static_cast<std::uint32_t>(s - j), best, 0};
  }

 private:
  static constexpr unsigned kHashBits = 18;

  std::uint32_t hash4(std::size_t p) const {
    const std::uint32_t w = std::uint32_t{in_[p]} << 24 | std::uint32_t{in_[p + 1]} << 16 |
                            std::uint32_t{in_[p + 2]} << 8 | in_[p + 3];
    return w * 2654435761u >> (32 - kHashBits);
  }

  ByteSpan in_;
  std::uint32_t window_;
  // By hash of four bytes, the latest position + 1 that starts with them
  // (0: none).
  std::vector<std::uint32_t> head_ = std::vector<std::uint32_t>(std::size_t{1} << kHashBits, 0);
  std::vector<std::uint32_t> rank_;
  MinTree lcp_;
  MinTree pos_;
  std::size_t added_ = 0;
  std::size_t removed_ = 0;
};

void write_runs(ByteVec& out, ByteSpan literals) {
  if (literals.empty()) {
    out.push_back(0);
    return;
  }
  std::size_t at = 0;
  std::size_t chunk = 0;
  while (at < literals.size()) {
    chunk = std::min<std::size_t>(255, literals.size() - at);
    out.push_back(static_cast<std::uint8_t>(chunk));
    out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(at),
               literals.begin() + static_cast<std::ptrdiff_t>(at + chunk));
    at += chunk;
  }
  // A run of 255 promises another length byte.
  if (chunk == 255) out.push_back(0);
}

void put_be32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::vector<GollumToken> gollum_greedy_parse(ByteSpan input, std::uint32_t window) {
  std::vector<GollumToken> tokens;
  if (input.empty()) return tokens;
  FarthestMatchFinder finder(input, window);
  const std::size_t n = input.size();
  for (std::size_t s = 0; s < n;) {
    const GollumToken m = n - s >= kMinMatch ? finder.longest(s) : GollumToken{};
    if (m.length >= kMinMatch) {
      tokens.push_back(m);
      s += m.length;
    } else {
      tokens.push_back(GollumToken{0, 0, input[s]});
      ++s;
    }
  }
  return tokens;
}

PackResult<ByteVec> pack_gollum(ByteSpan input) {
  if (input.size() >= kLengthField) return pack_failed("gollum input exceeds its 32-bit length field");
  ByteVec out(kGollumHeaderLen, 0);
  out.reserve(kGollumHeaderLen + input.size() + input.size() / 255 + 8);
  std::memcpy(out.data(), "GOLM", 4);
  ByteVec pending;
  for (const GollumToken& t : gollum_greedy_parse(input)) {
    if (t.length == 0) {
      pending.push_back(t.literal);
      continue;
    }
    write_runs(out, pending);
    pending.clear();
    const std::uint32_t d = t.distance;
    const std::uint32_t l = t.length;
    if (l > 35 || d > 1023) {
      out.push_back(static_cast<std::uint8_t>(0x80 | d >> 8));
      out.push_back(static_cast<std::uint8_t>(d & 0xFF));
      out.push_back(static_cast<std::uint8_t>(l - 4));
    } else {
      const std::uint32_t w = d << 5 | (l - 4);
      out.push_back(static_cast<std::uint8_t>(w >> 8));
      out.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
  }
  write_runs(out, pending);
  out.push_back(0);
  out.push_back(0);
  const std::uint64_t stream_len = out.size() - kGollumHeaderLen;
  if (stream_len >= kLengthField) return pack_failed("gollum input exceeds its 32-bit length field");
  put_be32(out, 4, static_cast<std::uint32_t>(input.size()));
  put_be32(out, 8, static_cast<std::uint32_t>(stream_len));
  return out;
}

}  // namespace vq::pack
