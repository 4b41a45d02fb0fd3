// The aPLib encoder: the greedy ("fast") and the cost-optimal parse, the
// stream they are written into and the "AP01" container around it.
//
// Both parses ask, at a position, for the nearest distance whose match
// reaches a given length, inside a band of distances. A suffix array of the
// whole input answers that without walking the window: the suffixes that
// share at least l bytes with the current one form one interval of ranks
// (found on a range-minimum tree over the neighbouring common prefixes), and
// a range-maximum tree over the ranks, filled with the positions that lie
// far enough back, gives the latest of them. Each answer costs O(log n), so
// the parses give the tokens of a search over every distance in
// O(n log n).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "optimal/match_support.hpp"
#include "packers/aplib/aplib_parse.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/aplib.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kAplibInputLimit = std::uint64_t{16} << 20;
constexpr std::uint32_t kAplibWindowLimit = 65536;
constexpr std::uint32_t kAplibFastLongest = 65535;
constexpr std::uint32_t kAplibOptimalLongest = 1024;

// A complete binary tree over n leaves (padded to a power of two) that
// keeps the least value of every node's leaves.
class AplibMinTree {
 public:
  AplibMinTree(std::vector<std::int32_t> leaves, std::int32_t pad) {
    size_ = std::bit_ceil(std::max<std::size_t>(leaves.size(), 1));
    t_.assign(2 * size_, pad);
    std::copy(leaves.begin(), leaves.end(), t_.begin() + static_cast<std::ptrdiff_t>(size_));
    for (std::size_t i = size_ - 1; i >= 1; --i) t_[i] = std::min(t_[2 * i], t_[2 * i + 1]);
  }

  // The least leaf of [lo, hi], lo <= hi.
  std::int32_t min(std::size_t lo, std::size_t hi) const {
    std::int32_t m = std::numeric_limits<std::int32_t>::max();
    for (lo += size_, hi += size_ + 1; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) m = std::min(m, t_[lo++]);
      if (hi & 1) m = std::min(m, t_[--hi]);
    }
    return m;
  }
  // The last leaf at or before `at` below `bound`, or -1.
  std::int64_t last_below(std::size_t at, std::int32_t bound) const {
    std::size_t i = at + size_;
    if (t_[i] < bound) return static_cast<std::int64_t>(at);
    for (; i > 1; i >>= 1) {
      if ((i & 1) && t_[i - 1] < bound) {
        i -= 1;
        while (i < size_) i = t_[2 * i + 1] < bound ? 2 * i + 1 : 2 * i;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }
  // The first leaf at or after `at` below `bound`, or -1.
  std::int64_t first_below(std::size_t at, std::int32_t bound) const {
    if (at >= size_) return -1;
    std::size_t i = at + size_;
    if (t_[i] < bound) return static_cast<std::int64_t>(at);
    for (; i > 1; i >>= 1) {
      if (!(i & 1) && t_[i + 1] < bound) {
        i += 1;
        while (i < size_) i = t_[2 * i] < bound ? 2 * i : 2 * i + 1;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }

 private:
  std::size_t size_ = 1;
  std::vector<std::int32_t> t_;
};

// The same shape keeping the greatest value; leaves start at -1 and are
// set one by one.
class AplibMaxTree {
 public:
  explicit AplibMaxTree(std::size_t n) {
    size_ = std::bit_ceil(std::max<std::size_t>(n, 1));
    t_.assign(2 * size_, -1);
  }

  // Sets leaf `at` to `value`, at least every value set before (positions
  // come in increasing order): it is then the greatest under every node on
  // the way up, which are written without reading their other halves.
  void set_latest(std::size_t at, std::int32_t value) {
    for (std::size_t i = at + size_; i >= 1; i >>= 1) t_[i] = value;
  }
  std::int32_t leaf(std::size_t at) const { return t_[at + size_]; }
  // The greatest leaf of [lo, hi], lo <= hi.
  std::int32_t max(std::size_t lo, std::size_t hi) const {
    std::int32_t m = -1;
    for (lo += size_, hi += size_ + 1; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) m = std::max(m, t_[lo++]);
      if (hi & 1) m = std::max(m, t_[--hi]);
    }
    return m;
  }
  // The last leaf before `at` of at least `bound`, or -1.
  std::int64_t last_at_least_before(std::size_t at, std::int32_t bound) const {
    std::size_t i = at + size_;
    for (; i > 1; i >>= 1) {
      if ((i & 1) && t_[i - 1] >= bound) {
        i -= 1;
        while (i < size_) i = t_[2 * i + 1] >= bound ? 2 * i + 1 : 2 * i;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }
  // The first leaf after `at` of at least `bound`, or -1.
  std::int64_t first_at_least_after(std::size_t at, std::int32_t bound) const {
    std::size_t i = at + size_;
    for (; i > 1; i >>= 1) {
      if (!(i & 1) && t_[i + 1] >= bound) {
        i += 1;
        while (i < size_) i = t_[2 * i] >= bound ? 2 * i : 2 * i + 1;
        return static_cast<std::int64_t>(i - size_);
      }
    }
    return -1;
  }

 private:
  std::size_t size_ = 1;
  std::vector<std::int32_t> t_;
};

// The two trees above over blocks of 64 ranks, with the values of the
// ranks kept beside them: a search reads the values of its own block, and
// the tree of block values is small enough to stay in the cache, where a
// tree of every rank took a cache miss at most of its levels for every
// position set and every search. The values are stored to whole blocks,
// the last one filled with a value that no search or range picks, so that
// a block is read whole, its comparisons becoming one bit mask a few
// values a step, in place of a loop that stops at the first hit and
// mispredicts there.
constexpr std::size_t kAplibBlockShift = 6;
constexpr std::size_t kAplibBlockSize = std::size_t{1} << kAplibBlockShift;
constexpr std::size_t kAplibInBlock = kAplibBlockSize - 1;

std::size_t aplib_block_count(std::size_t n) { return (n + kAplibBlockSize - 1) >> kAplibBlockShift; }

// The bits of a block's mask at `from` (0 to 63) and after it, and at `to`
// and before it; the rank of the last and of the first bit of a nonzero
// mask of block b, for blocks of 1 << Shift ranks.
constexpr std::uint64_t aplib_bits_from(std::size_t from) { return ~std::uint64_t{0} << from; }
constexpr std::uint64_t aplib_bits_to(std::size_t to) { return ~std::uint64_t{0} >> (63 - to); }
template <std::size_t Shift = kAplibBlockShift>
std::int64_t aplib_last_bit(std::size_t b, std::uint64_t mask) {
  return static_cast<std::int64_t>((b << Shift) + 63 - std::countl_zero(mask));
}
template <std::size_t Shift = kAplibBlockShift>
std::int64_t aplib_first_bit(std::size_t b, std::uint64_t mask) {
  return static_cast<std::int64_t>((b << Shift) + std::countr_zero(mask));
}

// n values stored to whole blocks, the rest `fill`, aligned for the
// block reads.
template <typename T>
class AplibBlocks {
 public:
  AplibBlocks(std::size_t n, T fill) : size_(n), stored_(std::max<std::size_t>(aplib_block_count(n), 1) * kAplibBlockSize) {
    data_.reset(static_cast<T*>(::operator new[](stored_ * sizeof(T), std::align_val_t{64})));
    std::fill_n(data_.get(), stored_, fill);
  }
  std::size_t size() const { return size_; }
  T* data() const { return data_.get(); }
  const T* block(std::size_t b) const { return data_.get() + (b << kAplibBlockShift); }
  T operator[](std::size_t i) const { return data_[i]; }

 private:
  struct Free {
    void operator()(T* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  std::size_t size_;
  std::size_t stored_;
  std::unique_ptr<T[], Free> data_;
};

// Bit i: whether value i of the block is below `bound`. Prefix lengths
// are compared without sign, through the signed compare with the sign bits
// flipped.
std::uint64_t aplib_below_mask(const std::uint16_t* block, std::uint16_t bound) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i flip = _mm_set1_epi16(std::numeric_limits<std::int16_t>::min());
  const __m128i b = _mm_xor_si128(_mm_set1_epi16(static_cast<std::int16_t>(bound)), flip);
  const auto lt = [&](std::size_t k) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block + k));
    return _mm_cmplt_epi16(_mm_xor_si128(v, flip), b);
  };
  for (std::size_t k = 0; k < kAplibBlockSize; k += 16) {
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lt(k), lt(k + 8))));
    mask |= static_cast<std::uint64_t>(bits) << k;
  }
#else
  for (std::size_t k = 0; k < kAplibBlockSize; ++k) mask |= static_cast<std::uint64_t>(block[k] < bound) << k;
#endif
  return mask;
}
template <std::size_t Count>
std::uint64_t aplib_below_mask(const std::int32_t* block, std::int32_t bound) {
  static_assert(Count % 16 == 0 && Count <= 64);
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i b = _mm_set1_epi32(bound);
  const auto lt = [&](std::size_t k) {
    return _mm_cmplt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block + k)), b);
  };
  for (std::size_t k = 0; k < Count; k += 16) {
    const __m128i low = _mm_packs_epi32(lt(k), lt(k + 4));
    const __m128i high = _mm_packs_epi32(lt(k + 8), lt(k + 12));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    mask |= static_cast<std::uint64_t>(bits) << k;
  }
#else
  for (std::size_t k = 0; k < Count; ++k) mask |= static_cast<std::uint64_t>(block[k] < bound) << k;
#endif
  return mask;
}

// The greatest of the values lo to hi (lo <= hi, one block) below `below`,
// or -1.
std::int32_t aplib_greatest_below(const std::int32_t* values, std::size_t lo, std::size_t hi, std::int32_t below) {
#if defined(__SSE2__)
  const __m128i none = _mm_set1_epi32(-1);
  const __m128i limit = _mm_set1_epi32(below);
  const __m128i first = _mm_set1_epi32(static_cast<std::int32_t>(lo));
  const __m128i last = _mm_set1_epi32(static_cast<std::int32_t>(hi));
  __m128i m = none;
  for (std::size_t k = lo & ~std::size_t{3}; k <= hi; k += 4) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(values + k));
    const __m128i at = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(k)), _mm_set_epi32(3, 2, 1, 0));
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(at, first), _mm_cmpgt_epi32(at, last));
    const __m128i ok = _mm_andnot_si128(outside, _mm_cmplt_epi32(v, limit));
    const __m128i candidate = _mm_or_si128(_mm_and_si128(ok, v), _mm_andnot_si128(ok, none));
    const __m128i greater = _mm_cmpgt_epi32(candidate, m);
    m = _mm_or_si128(_mm_and_si128(greater, candidate), _mm_andnot_si128(greater, m));
  }
  const auto pick = [](__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
  };
  m = pick(m, _mm_shuffle_epi32(m, 0x4E));
  m = pick(m, _mm_shuffle_epi32(m, 0xB1));
  return _mm_cvtsi128_si32(m);
#else
  std::int32_t m = -1;
  for (std::size_t i = lo; i <= hi; ++i) {
    if (values[i] < below) m = std::max(m, values[i]);
  }
  return m;
#endif
}

// The common prefixes of neighbouring ranks, at most 65,535 (no length
// asked for is longer, so a longer prefix answers every search as that
// one does), and the tree of each block's least. The tree's places past
// the last block hold a value below no bound, so that no search leads to
// a block that is not there.
class AplibPrefixRanks {
 public:
  static constexpr std::uint16_t kLongest = std::numeric_limits<std::uint16_t>::max();

  explicit AplibPrefixRanks(const std::vector<std::int32_t>& prefixes)
      : leaves_(prefixes.size(), kLongest),
        blocks_(block_minima(prefixes), std::numeric_limits<std::int32_t>::max()) {
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
      leaves_.data()[i] = static_cast<std::uint16_t>(std::min<std::int32_t>(prefixes[i], kLongest));
    }
  }

  void prefetch(std::size_t at) const { __builtin_prefetch(leaves_.data() + at); }
  // The least prefix of ranks [lo, hi], lo <= hi.
  std::int32_t min(std::size_t lo, std::size_t hi) const {
    const auto least = [this](std::size_t from, std::size_t to) {
      std::int32_t m = kLongest;
      for (std::size_t i = from; i <= to; ++i) m = std::min<std::int32_t>(m, leaves_[i]);
      return m;
    };
    const std::size_t first = lo >> kAplibBlockShift;
    const std::size_t last = hi >> kAplibBlockShift;
    if (last - first < 2) return least(lo, hi);
    const std::int32_t m = std::min(least(lo, ((first + 1) << kAplibBlockShift) - 1), blocks_.min(first + 1, last - 1));
    return std::min(m, least(last << kAplibBlockShift, hi));
  }
  // The last rank at or before `at` whose prefix is below `bound` (1 to
  // 65,535), or -1.
  std::int64_t last_below(std::size_t at, std::int32_t bound) const {
    const auto b = static_cast<std::uint16_t>(bound);
    const std::size_t block = at >> kAplibBlockShift;
    if (const std::uint64_t m = aplib_below_mask(leaves_.block(block), b) & aplib_bits_to(at & kAplibInBlock)) {
      return aplib_last_bit(block, m);
    }
    if (block == 0) return -1;
    const std::int64_t j = blocks_.last_below(block - 1, bound);
    if (j < 0) return -1;
    return aplib_last_bit(static_cast<std::size_t>(j), aplib_below_mask(leaves_.block(static_cast<std::size_t>(j)), b));
  }
  // The first rank at or after `at` whose prefix is below `bound`, or -1.
  std::int64_t first_below(std::size_t at, std::int32_t bound) const {
    if (at >= leaves_.size()) return -1;
    const auto b = static_cast<std::uint16_t>(bound);
    const std::size_t block = at >> kAplibBlockShift;
    if (const std::uint64_t m = aplib_below_mask(leaves_.block(block), b) & aplib_bits_from(at & kAplibInBlock)) {
      return aplib_first_bit(block, m);
    }
    if (block + 1 >= aplib_block_count(leaves_.size())) return -1;
    const std::int64_t j = blocks_.first_below(block + 1, bound);
    if (j < 0) return -1;
    return aplib_first_bit(static_cast<std::size_t>(j), aplib_below_mask(leaves_.block(static_cast<std::size_t>(j)), b));
  }

 private:
  static std::vector<std::int32_t> block_minima(const std::vector<std::int32_t>& prefixes) {
    std::vector<std::int32_t> minima(aplib_block_count(prefixes.size()));
    for (std::size_t b = 0; b < minima.size(); ++b) {
      const std::size_t end = std::min(prefixes.size(), (b + 1) << kAplibBlockShift);
      std::int32_t m = kLongest;
      for (std::size_t i = b << kAplibBlockShift; i < end; ++i) m = std::min<std::int32_t>(m, prefixes[i]);
      minima[b] = m;
    }
    return minima;
  }

  AplibBlocks<std::uint16_t> leaves_;
  AplibMinTree blocks_;
};

// The positions taken so far, each at its rank: the positions below
// `filled`, entered in increasing order. The position of every rank is
// stored once for all such sets (the suffix array, `positions`); a set
// keeps only the tree of the greatest it holds in each block, and a rank
// is in it when its position is below `filled`. Its blocks are of 32
// ranks: a range of ranks reads at most a block's worth of positions at
// either end. Every bound asked for is at least 0.
constexpr std::size_t kAplibLagShift = 5;
constexpr std::size_t kAplibLagBlock = std::size_t{1} << kAplibLagShift;
constexpr std::size_t kAplibInLagBlock = kAplibLagBlock - 1;

class AplibLagRanks {
 public:
  AplibLagRanks(const std::int32_t* positions, std::size_t n)
      : positions_(positions),
        blocks_((n + kAplibInLagBlock) >> kAplibLagShift),
        top_((n + kAplibInLagBlock) >> kAplibLagShift, 0) {}

  void set_latest(std::size_t at, std::int32_t value) {
    blocks_.set_latest(at >> kAplibLagShift, value);
    top_[at >> kAplibLagShift] = static_cast<std::uint8_t>(at & kAplibInLagBlock);
    filled_ = value + 1;
  }
  // The greatest position held at ranks [lo, hi], lo <= hi, or -1.
  std::int32_t max(std::size_t lo, std::size_t hi) const {
    const std::size_t first = lo >> kAplibLagShift;
    const std::size_t last = hi >> kAplibLagShift;
    if (first == last) return aplib_greatest_below(positions_, lo, hi, filled_);
    std::int32_t m = std::max(aplib_greatest_below(positions_, lo, (first << kAplibLagShift) + kAplibInLagBlock, filled_),
                              aplib_greatest_below(positions_, last << kAplibLagShift, hi, filled_));
    if (last - first >= 2) m = std::max(m, blocks_.max(first + 1, last - 1));
    return m;
  }
  // The same when it is at least `floor`; otherwise a value below `floor`.
  // An end block whose greatest is below both `floor` and what the others
  // hold cannot give the answer, and one whose greatest lies inside the
  // range gives that: in neither case are its positions, most often a cache
  // miss of their own, read.
  std::int32_t max_from(std::size_t lo, std::size_t hi, std::int32_t floor) const {
    const std::size_t first = lo >> kAplibLagShift;
    const std::size_t last = hi >> kAplibLagShift;
    std::int32_t m = last - first >= 2 ? blocks_.max(first + 1, last - 1) : -1;
    const auto end = [&](std::size_t block, std::size_t from, std::size_t to) {
      if (const std::int32_t most = blocks_.leaf(block); most > m && most >= floor) {
        const std::size_t at = (block << kAplibLagShift) + top_[block];
        m = at >= from && at <= to ? most : std::max(m, aplib_greatest_below(positions_, from, to, filled_));
      }
    };
    if (first == last) {
      end(first, lo, hi);
      return m;
    }
    end(first, lo, (first << kAplibLagShift) + kAplibInLagBlock);
    end(last, last << kAplibLagShift, hi);
    return m;
  }
  // The last rank before `at` holding a position of at least `bound`, or -1.
  std::int64_t last_at_least_before(std::size_t at, std::int32_t bound) const {
    const std::size_t block = at >> kAplibLagShift;
    const std::uint64_t before = (at & kAplibInLagBlock) == 0 ? 0 : aplib_bits_to((at & kAplibInLagBlock) - 1);
    if (const std::uint64_t m = held_from(block, bound) & before) return aplib_last_bit<kAplibLagShift>(block, m);
    const std::int64_t j = blocks_.last_at_least_before(block, bound);
    if (j < 0) return -1;
    return aplib_last_bit<kAplibLagShift>(static_cast<std::size_t>(j), held_from(static_cast<std::size_t>(j), bound));
  }
  // The first rank after `at` holding a position of at least `bound`, or -1.
  std::int64_t first_at_least_after(std::size_t at, std::int32_t bound) const {
    const std::size_t block = at >> kAplibLagShift;
    const std::uint64_t after = (at & kAplibInLagBlock) == kAplibInLagBlock ? 0 : aplib_bits_from((at & kAplibInLagBlock) + 1);
    if (const std::uint64_t m = held_from(block, bound) & after) return aplib_first_bit<kAplibLagShift>(block, m);
    const std::int64_t j = blocks_.first_at_least_after(block, bound);
    if (j < 0) return -1;
    return aplib_first_bit<kAplibLagShift>(static_cast<std::size_t>(j), held_from(static_cast<std::size_t>(j), bound));
  }

 private:
  // The ranks of block b holding a position of at least `bound`.
  std::uint64_t held_from(std::size_t b, std::int32_t bound) const {
    const std::int32_t* const block = positions_ + (b << kAplibLagShift);
    return aplib_below_mask<kAplibLagBlock>(block, filled_) & ~aplib_below_mask<kAplibLagBlock>(block, bound);
  }

  const std::int32_t* positions_;
  AplibMaxTree blocks_;
  std::vector<std::uint8_t> top_;  // the rank in its block of each block's greatest
  std::int32_t filled_ = 0;
};

// The suffix array of t by induced sorting, in O(n): t ends in a symbol
// below every other, and its symbols are below k. The suffixes that start
// with an S-type run after an L-type symbol (the LMS suffixes) are sorted
// by their stretches first, the order of the rest induced from theirs, and
// where two stretches are alike the order of the LMS suffixes comes from
// the same sort of the string of their stretches' names.
template <typename Symbol>
void aplib_induced_sort(std::span<const Symbol> t, std::size_t k, std::vector<std::int32_t>& sa) {
  const std::size_t n = t.size();
  sa.assign(n, -1);
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  // S-type: smaller than the suffix after it.
  std::vector<std::uint8_t> is_s(n, 0);
  is_s[n - 1] = 1;
  for (std::size_t i = n - 1; i-- > 0;) {
    is_s[i] = t[i] < t[i + 1] || (t[i] == t[i + 1] && is_s[i + 1] != 0) ? 1 : 0;
  }
  const auto is_lms = [&is_s](std::size_t i) { return i > 0 && is_s[i] != 0 && is_s[i - 1] == 0; };
  // starts[c], starts[c + 1]: the bucket of the suffixes that begin with c.
  std::vector<std::int32_t> starts(k + 1, 0);
  for (const Symbol c : t) ++starts[static_cast<std::size_t>(c) + 1];
  for (std::size_t c = 1; c <= k; ++c) starts[c] += starts[c - 1];
  std::vector<std::int32_t> next(k);
  const auto to_ends = [&] { std::copy(starts.begin() + 1, starts.end(), next.begin()); };
  const auto induce = [&] {
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    for (std::size_t i = 0; i < n; ++i) {
      if (sa[i] <= 0) continue;
      const auto j = static_cast<std::size_t>(sa[i] - 1);
      if (is_s[j] == 0) sa[static_cast<std::size_t>(next[t[j]]++)] = static_cast<std::int32_t>(j);
    }
    to_ends();
    for (std::size_t i = n; i-- > 0;) {
      if (sa[i] <= 0) continue;
      const auto j = static_cast<std::size_t>(sa[i] - 1);
      if (is_s[j] != 0) sa[static_cast<std::size_t>(--next[t[j]])] = static_cast<std::int32_t>(j);
    }
  };

  std::vector<std::int32_t> lms;
  for (std::size_t i = 1; i < n; ++i) {
    if (is_lms(i)) lms.push_back(static_cast<std::int32_t>(i));
  }
  to_ends();
  for (const std::int32_t i : lms) sa[static_cast<std::size_t>(--next[t[static_cast<std::size_t>(i)]])] = i;
  induce();

  // Name the LMS stretches in their sorted order, alike ones alike.
  const auto same_stretch = [&](std::size_t a, std::size_t b) {
    for (std::size_t d = 0;; ++d) {
      if (t[a + d] != t[b + d] || is_s[a + d] != is_s[b + d]) return false;
      if (d > 0 && (is_lms(a + d) || is_lms(b + d))) return is_lms(a + d) && is_lms(b + d);
    }
  };
  std::vector<std::int32_t> name(n, -1);
  std::int32_t names = 0;
  std::size_t previous = n;
  for (std::size_t i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(sa[i]);
    if (!is_lms(at)) continue;
    if (previous == n || !same_stretch(previous, at)) ++names;
    name[at] = names - 1;
    previous = at;
  }
  std::vector<std::int32_t> reduced(lms.size());
  for (std::size_t i = 0; i < lms.size(); ++i) reduced[i] = name[static_cast<std::size_t>(lms[i])];
  name = {};
  std::vector<std::int32_t> order(lms.size());
  if (static_cast<std::size_t>(names) == lms.size()) {
    for (std::size_t i = 0; i < lms.size(); ++i) order[static_cast<std::size_t>(reduced[i])] = static_cast<std::int32_t>(i);
  } else {
    aplib_induced_sort<std::int32_t>(reduced, static_cast<std::size_t>(names), order);
  }

  // The LMS suffixes in their order at the ends of their buckets, the
  // others induced from them.
  std::fill(sa.begin(), sa.end(), -1);
  to_ends();
  for (std::size_t i = lms.size(); i-- > 0;) {
    const std::int32_t at = lms[static_cast<std::size_t>(order[i])];
    sa[static_cast<std::size_t>(--next[t[static_cast<std::size_t>(at)]])] = at;
  }
  induce();
}

// The rank of every suffix, and the suffix array: a suffix that is a
// prefix of another sorts first, as it does with an end symbol below every
// byte.
std::vector<std::int32_t> aplib_suffix_ranks(ByteSpan s, std::vector<std::int32_t>& sa) {
  const std::size_t n = s.size();
  std::vector<std::uint16_t> t(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<std::uint16_t>(s[i] + 1);
  std::vector<std::int32_t> with_end;
  aplib_induced_sort<std::uint16_t>(t, 257, with_end);
  sa.assign(with_end.begin() + 1, with_end.end());
  std::vector<std::int32_t> rank(n);
  for (std::size_t r = 0; r < n; ++r) rank[static_cast<std::size_t>(sa[r])] = static_cast<std::int32_t>(r);
  return rank;
}

// The common prefix of the suffixes at ranks j - 1 and j, at j (0 at 0).
std::vector<std::int32_t> aplib_neighbour_prefixes(ByteSpan s, const std::vector<std::int32_t>& sa,
                                                   const std::vector<std::int32_t>& rank) {
  const std::size_t n = s.size();
  std::vector<std::int32_t> lcp(n, 0);
  std::size_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<std::size_t>(rank[i]);
    if (r == 0) {
      h = 0;
      continue;
    }
    const auto j = static_cast<std::size_t>(sa[r - 1]);
    while (i + h < n && j + h < n && s[i + h] == s[j + h]) ++h;
    lcp[r] = static_cast<std::int32_t>(h);
    if (h > 0) --h;
  }
  return lcp;
}

// The match index: ranks, common prefixes and one position tree per lag,
// each holding the positions at least that lag behind the current one.
class AplibMatchIndex {
 public:
  AplibMatchIndex(ByteSpan data, std::span<const std::uint32_t> lags)
      : positions_(data.size(), std::numeric_limits<std::int32_t>::max()), prefixes_({}) {
    std::vector<std::int32_t> sa;
    rank_ = aplib_suffix_ranks(data, sa);
    prefixes_ = AplibPrefixRanks(aplib_neighbour_prefixes(data, sa, rank_));
    std::copy(sa.begin(), sa.end(), positions_.data());
    for (const std::uint32_t lag : lags) lags_.push_back({lag, AplibLagRanks(positions_.data(), data.size())});
  }

  // Each tree takes the positions up to p - lag.
  void advance_to(std::uint64_t p) {
    for (AplibLagTree& t : lags_) {
      if (p < t.lag) continue;
      for (; t.filled <= p - t.lag; ++t.filled) {
        t.tree.set_latest(static_cast<std::size_t>(rank_[t.filled]), static_cast<std::int32_t>(t.filled));
      }
    }
  }

  // Asks the cache early for what position p will read: the prefixes and
  // positions about its own rank, each a miss of its own otherwise, which
  // the search cannot overlap.
  void prefetch(std::uint64_t p) const {
    if (p >= rank_.size()) return;
    const auto r = static_cast<std::size_t>(rank_[p]);
    prefixes_.prefetch(r);
    __builtin_prefetch(positions_.data() + r);
  }

  // The ranks of the suffixes that share at least `length` (1 or more)
  // bytes with the one at p: one interval, the same for every tree.
  struct Ranks {
    std::size_t lo;
    std::size_t hi;
  };
  Ranks sharing(std::uint64_t p, std::uint64_t length) const {
    const auto r = static_cast<std::size_t>(rank_[p]);
    const auto bound = static_cast<std::int32_t>(length);
    // Rank 0's leaf is 0, below any length: the search always stops.
    const auto lo = static_cast<std::size_t>(prefixes_.last_below(r, bound));
    const std::int64_t after = prefixes_.first_below(r + 1, bound);
    std::size_t hi = rank_.size() - 1;
    if (after >= 0) hi = std::min(hi, static_cast<std::size_t>(after) - 1);
    return {lo, hi};
  }
  // The latest position of tree `which` among those ranks, or -1.
  std::int64_t latest_in(std::size_t which, Ranks ranks) const { return lags_[which].tree.max(ranks.lo, ranks.hi); }
  // The same when it is `floor` or later; otherwise a position before
  // `floor`, or -1.
  std::int64_t latest_from(std::size_t which, Ranks ranks, std::uint64_t floor) const {
    return lags_[which].tree.max_from(ranks.lo, ranks.hi, static_cast<std::int32_t>(floor));
  }

  // The latest position in tree `which` whose suffix shares at least
  // `length` (1 or more) bytes with the one at p, or -1.
  std::int64_t latest(std::size_t which, std::uint64_t p, std::uint64_t length) const {
    return latest_in(which, sharing(p, length));
  }

  // The longest common prefix of the suffix at p with any suffix at
  // `from` or later that tree `which` holds: the nearest ranks on both
  // sides bound it.
  std::uint64_t longest_since(std::size_t which, std::uint64_t p, std::uint64_t from) const {
    const auto r = static_cast<std::size_t>(rank_[p]);
    const auto bound = static_cast<std::int32_t>(from);
    const AplibLagRanks& tree = lags_[which].tree;
    std::uint64_t best = 0;
    if (const std::int64_t a = tree.last_at_least_before(r, bound); a >= 0) {
      best = std::max<std::uint64_t>(best, static_cast<std::uint64_t>(prefixes_.min(static_cast<std::size_t>(a) + 1, r)));
    }
    if (const std::int64_t b = tree.first_at_least_after(r, bound); b >= 0) {
      best = std::max<std::uint64_t>(best, static_cast<std::uint64_t>(prefixes_.min(r + 1, static_cast<std::size_t>(b))));
    }
    return best;
  }

 private:
  struct AplibLagTree {
    std::uint64_t lag = 1;
    AplibLagRanks tree;
    std::uint64_t filled = 0;  // positions below it are in the tree
  };
  std::vector<std::int32_t> rank_;
  AplibBlocks<std::int32_t> positions_;  // the suffix array
  AplibPrefixRanks prefixes_;
  std::vector<AplibLagTree> lags_;
};

std::uint64_t aplib_equal_run(ByteSpan data, std::uint64_t p, std::uint64_t q, std::uint64_t most) {
  std::uint64_t n = 0;
  while (n < most && data[p + n] == data[q + n]) ++n;
  return n;
}

// The nearest distance 1..min(p, 15) holding the byte at p, or 0.
std::uint32_t aplib_nibble_distance(ByteSpan data, std::uint64_t p) {
  const std::uint64_t most = std::min<std::uint64_t>(p, 15);
#if defined(__SSE2__)
  // The 16 bytes before p in one compare: bit 15 - d + 1 of the mask is
  // distance d.
  if (p >= 16) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + p - 16));
    const auto hits = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(data[p])))));
    // Distance 16 (bit 0) is past the nibble's reach.
    const std::uint32_t near = hits & 0xFFFEu;
    return near == 0 ? 0 : static_cast<std::uint32_t>(std::countl_zero(near)) - 15;
  }
#endif
  for (std::uint32_t d = 1; d <= most; ++d) {
    if (data[p - d] == data[p]) return d;
  }
  return 0;
}

AplibToken aplib_single_token(ByteSpan data, std::uint64_t p) {
  if (data[p] == 0) return {AplibTokenKind::zero, 1, 0};
  if (const std::uint32_t d = aplib_nibble_distance(data, p); d != 0) return {AplibTokenKind::nibble, 1, d};
  return {AplibTokenKind::literal, 1, 0};
}

// A distance and its match length at one position.
struct AplibCandidate {
  std::uint32_t distance;
  std::uint32_t length;
};

// The bands of distances whose matches are weighed against each other:
// below 128, 128 to 1,279, 1,280 to 31,999, 32,000 on. Each band from the
// second on has an index tree holding the positions at least its first
// distance back; the first band's 127 distances are read directly, which
// costs less than the three tree searches of each of its matches.
struct AplibBand {
  std::uint32_t first;
  std::uint32_t last;
};
constexpr std::array<AplibBand, 4> kAplibBands{{{1, 127}, {128, 1279}, {1280, 31999}, {32000, kAplibWindowLimit}}};
constexpr std::array<std::uint32_t, 3> kAplibFarBandLags{128, 1280, 32000};

// The matches of the first band, nearest first, each longer than every
// nearer one, up to `most` bytes: a distance can only come next if it
// agrees at the byte where the longest so far ends, which most fail.
void aplib_near_band(ByteSpan data, std::uint64_t p, std::uint64_t last, std::uint64_t most,
                     std::vector<AplibCandidate>& out) {
  std::uint64_t best = 0;
  for (std::uint64_t d = 1; d <= last && best < most; ++d) {
    // The nearest distance from d on that agrees at that byte: the highest
    // address holding it in the stretch of distances d to last.
    const std::uint8_t* const from = data.data() + (p - last + best);
    const void* hit = memrchr(from, data[p + best], last - d + 1);
    if (hit == nullptr) break;
    d = p + best - static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    const std::uint64_t m = match_length_at(data, p, p - d, most);
    if (m <= best) continue;
    out.push_back({static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(m)});
    best = m;
  }
}

// Bit j: whether cost j of the 16 from `at` is above cost j of `bits`
// plus `base`. The baseline x86-64 target has no unsigned compare of 32-bit
// lanes; with the sign bits flipped the signed compare gives the unsigned
// order, four lanes at a time.
constexpr std::uint64_t kAplibLanes = 16;
std::uint32_t aplib_above_mask(const std::uint32_t* at, const std::uint32_t* bits, std::uint32_t base) {
#if defined(__SSE2__)
  const __m128i flip = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
  const __m128i add = _mm_set1_epi32(static_cast<std::int32_t>(base));
  const auto above = [&](std::size_t k) {
    const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
    const __m128i cost = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + k)), add);
    return _mm_cmpgt_epi32(_mm_xor_si128(have, flip), _mm_xor_si128(cost, flip));
  };
  const __m128i low = _mm_packs_epi32(above(0), above(4));
  const __m128i high = _mm_packs_epi32(above(8), above(12));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
#else
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < kAplibLanes; ++k) mask |= static_cast<std::uint32_t>(at[k] > bits[k] + base) << k;
  return mask;
#endif
}

// The bits of the gamma code of every value a length code of the optimal
// parse takes, and of the values a block of lengths reads past it.
constexpr std::size_t kAplibGammaTable = kAplibOptimalLongest + kAplibLanes + 1;
constexpr std::array<std::uint32_t, kAplibGammaTable> kAplibGammaBits = [] {
  std::array<std::uint32_t, kAplibGammaTable> bits{};
  for (std::size_t v = 0; v < bits.size(); ++v) bits[v] = aplib_gamma_bits(v);
  return bits;
}();

// One node of the optimal parse, a position in one of its two states: how
// it was reached. Its cost lies in an array of its own, which is all that
// most relaxations read.
constexpr std::uint32_t kAplibUnreached = std::numeric_limits<std::uint32_t>::max();
struct AplibNode {
  std::uint32_t last_offset = 0;
  std::uint32_t distance = 0;
  std::uint16_t length = 0;
  AplibTokenKind kind = AplibTokenKind::literal;
  std::uint8_t from_state = 0;
};

}  // namespace

std::vector<std::int32_t> aplib_suffix_array(ByteSpan data) {
  std::vector<std::int32_t> sa;
  aplib_suffix_ranks(data, sa);
  return sa;
}

std::vector<AplibToken> aplib_parse_fast(ByteSpan data, std::uint32_t window) {
  const std::uint64_t n = data.size();
  std::vector<AplibToken> tokens;
  if (n < 2) return tokens;
  window = std::min(window, kAplibWindowLimit);
  const std::uint32_t lag[] = {1};
  AplibMatchIndex index(data, lag);
  bool after_match = false;
  std::uint64_t last_offset = 0;
  for (std::uint64_t p = 1; p < n;) {
    const std::uint64_t most = std::min<std::uint64_t>(n - p, kAplibFastLongest);
    if (!after_match && last_offset >= 1 && last_offset <= p) {
      const std::uint64_t run = aplib_equal_run(data, p, p - last_offset, most);
      if (run >= 2) {
        tokens.push_back({AplibTokenKind::repeat, static_cast<std::uint32_t>(run), static_cast<std::uint32_t>(last_offset)});
        after_match = true;
        p += run;
        continue;
      }
    }
    index.advance_to(p);
    const std::uint64_t reach = std::min<std::uint64_t>(window, p);
    std::uint64_t length = reach == 0 ? 0 : std::min(index.longest_since(0, p, p - reach), most);
    std::uint64_t distance = 0;
    if (length >= 2) distance = p - static_cast<std::uint64_t>(index.latest(0, p, length));
    if (length >= 2 && length <= 3 && distance <= 127) {
      tokens.push_back({AplibTokenKind::short_match, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
    } else if (length >= 2 && length >= aplib_shortest_normal(distance)) {
      tokens.push_back({AplibTokenKind::normal, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
    } else {
      tokens.push_back(length >= 2 ? AplibToken{} : aplib_single_token(data, p));
      after_match = false;
      ++p;
      continue;
    }
    last_offset = distance;
    after_match = true;
    p += length;
  }
  return tokens;
}

std::vector<AplibToken> aplib_parse_optimal(ByteSpan data, std::uint32_t window) {
  const std::uint64_t n = data.size();
  std::vector<AplibToken> tokens;
  if (n < 2) return tokens;
  window = std::min(window, kAplibWindowLimit);
  AplibMatchIndex index(data, kAplibFarBandLags);
  // The costs of each state side by side by position (state 0, then state
  // 1), so that the long runs of lengths a match offers read them in order;
  // a node sits at twice its position plus its state.
  const std::uint64_t row = n + 1;
  // Past the last row, room for the block of lengths read beyond a match.
  std::vector<std::uint32_t> costs(2 * row + kAplibLanes, kAplibUnreached);
  std::vector<AplibNode> nodes(2 * (n + 1));
  costs[1] = 0;
  std::array<std::vector<AplibCandidate>, 4> bands;
  constexpr std::uint64_t kAplibPrefetchAhead = 16;
  for (std::uint64_t p = 1; p < n; ++p) {
    index.prefetch(p + kAplibPrefetchAhead);
    index.advance_to(p);
    const std::uint64_t most = std::min<std::uint64_t>(n - p, kAplibOptimalLongest);
    // The matches that are longer than every nearer one of their group, in
    // order of distance. The band below 128 counts for every group, each
    // other band only for itself and the one from 128 on also counts the
    // bands nearer than it, which is the first one alone.
    // The far bands often start at one length, whose ranks are found once;
    // past a length no other suffix shares, no band has a match.
    std::uint64_t ranks_length = 0;
    AplibMatchIndex::Ranks ranks{0, 0};
    std::uint64_t unmatched_from = most + 1;
    std::uint64_t nearest_best = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      bands[b].clear();
      const AplibBand band = kAplibBands[b];
      if (band.first > window || band.first > p) continue;
      const std::uint64_t last = std::min<std::uint64_t>({band.last, window, p});
      if (b == 0) {
        aplib_near_band(data, p, last, most, bands[0]);
        if (!bands[0].empty()) nearest_best = bands[0].back().length;
        continue;
      }
      std::uint64_t length = std::max<std::uint64_t>(nearest_best + 1, aplib_shortest_normal(band.first));
      while (length <= most && length < unmatched_from) {
        if (length != ranks_length) {
          ranks = index.sharing(p, length);
          ranks_length = length;
          if (ranks.lo == ranks.hi) {
            unmatched_from = length;
            break;
          }
        }
        const std::int64_t q = index.latest_from(b - 1, ranks, p - last);
        if (q < 0 || p - static_cast<std::uint64_t>(q) > last) break;
        // The bytes themselves, a word at a time, are nearer at hand than
        // the rank of q and the prefixes between the two ranks.
        const std::uint64_t m = match_length_at(data, p, static_cast<std::uint64_t>(q), most);
        bands[b].push_back({static_cast<std::uint32_t>(p - static_cast<std::uint64_t>(q)), static_cast<std::uint32_t>(m)});
        length = m + 1;
      }
    }
    const std::uint32_t nibble = aplib_nibble_distance(data, p);
    for (std::uint8_t s = 0; s < 2; ++s) {
      const std::uint32_t base = costs[s * row + p];
      if (base == kAplibUnreached) continue;
      const AplibNode here = nodes[2 * p + s];
      const auto relax = [&](std::uint64_t length, std::uint8_t to_state, std::uint32_t bits, AplibTokenKind kind,
                             std::uint32_t distance, std::uint32_t last_offset) {
        const std::uint64_t at = p + length;
        const std::uint32_t cost = base + bits;
        if (cost >= costs[to_state * row + at]) return;
        costs[to_state * row + at] = cost;
        nodes[2 * at + to_state] = AplibNode{last_offset, distance, static_cast<std::uint16_t>(length), kind, s};
      };
      // The matches of every length `first` to `last` into state 1, whose
      // bits are `head` plus the gamma code of the length less `adjust`.
      // Each length reaches a node of its own, so sixteen lengths are
      // weighed at once and only the nodes a match makes cheaper written.
      const auto relax_lengths = [&](std::uint64_t first, std::uint64_t last, std::uint32_t head, std::uint32_t adjust,
                                     AplibTokenKind kind, std::uint32_t distance) {
        std::uint32_t* const to = costs.data() + row + p;
        const std::uint32_t fixed = base + head;
        for (std::uint64_t len = first; len <= last; len += kAplibLanes) {
          const std::uint32_t* const bits = kAplibGammaBits.data() + (len - adjust);
          std::uint32_t better = aplib_above_mask(to + len, bits, fixed);
          if (last - len < kAplibLanes - 1) better &= (std::uint32_t{2} << (last - len)) - 1;
          for (; better != 0; better &= better - 1) {
            const auto j = static_cast<std::uint64_t>(std::countr_zero(better));
            to[len + j] = fixed + bits[j];
            nodes[2 * (p + len + j) + 1] = AplibNode{distance, distance, static_cast<std::uint16_t>(len + j), kind, s};
          }
        }
      };
      relax(1, 0, 9, AplibTokenKind::literal, 0, here.last_offset);
      if (data[p] == 0) relax(1, 0, 7, AplibTokenKind::zero, 0, here.last_offset);
      if (nibble != 0) relax(1, 0, 7, AplibTokenKind::nibble, nibble, here.last_offset);
      // A normal match never beats, at a length the repeat reaches, the
      // repeat relaxed before it (at least 12 bits of offset against 4, and
      // a length code at most 2 bits shorter); nor, in its band, a nearer
      // match of that length (the same length code, an offset no longer).
      // Those lengths are passed over: they would write nothing.
      std::uint64_t repeat_reach = 0;
      const std::uint64_t l = here.last_offset;
      if (s == 0 && l >= 1 && l <= p) {
        const std::uint64_t run = match_length_at(data, p, p - l, most);
        if (run >= 2) {
          relax_lengths(2, run, 4, 0, AplibTokenKind::repeat, here.last_offset);
          repeat_reach = run;
        }
      }
      const std::uint32_t high_base = s == 0 ? 3 : 2;
      std::uint64_t short_best = 0;
      for (std::size_t b = 0; b < bands.size(); ++b) {
        std::uint64_t reach = repeat_reach;
        for (const AplibCandidate c : bands[b]) {
          if (b == 0 && c.length >= 2 && std::min<std::uint64_t>(c.length, 3) > short_best) {
            short_best = std::min<std::uint64_t>(c.length, 3);
            for (std::uint64_t len = 2; len <= short_best; ++len) {
              relax(len, 1, 11, AplibTokenKind::short_match, c.distance, c.distance);
            }
          }
          const std::uint64_t shortest = std::max<std::uint64_t>(aplib_shortest_normal(c.distance), reach + 1);
          if (c.length < shortest) continue;
          const std::uint32_t head = 10 + aplib_gamma_bits(c.distance / 256 + high_base);
          relax_lengths(shortest, c.length, head, aplib_length_adjust(c.distance), AplibTokenKind::normal, c.distance);
          reach = c.length;
        }
      }
    }
  }
  std::uint8_t s = costs[row + n] < costs[n] ? 1 : 0;
  for (std::uint64_t p = n; p > 1;) {
    const AplibNode& node = nodes[2 * p + s];
    tokens.push_back({node.kind, node.length, node.distance});
    s = node.from_state;
    p -= node.length;
  }
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

ByteVec aplib_emit_stream(ByteSpan data, std::span<const AplibToken> tokens) {
  ByteVec out;
  if (data.empty()) return out;
  out.reserve(data.size() + data.size() / 8 + 2);
  AplibBitWriter w(out);
  w.byte(data[0]);
  std::uint64_t p = 1;
  bool after_match = false;
  for (const AplibToken& t : tokens) {
    switch (t.kind) {
      case AplibTokenKind::literal:
        w.bit(0);
        w.byte(data[p]);
        break;
      case AplibTokenKind::zero:
      case AplibTokenKind::nibble:
        for (const unsigned b : {1u, 1u, 1u}) w.bit(b);
        for (int i = 3; i >= 0; --i) w.bit(t.distance >> i & 1);
        break;
      case AplibTokenKind::short_match:
        for (const unsigned b : {1u, 1u, 0u}) w.bit(b);
        w.byte(static_cast<std::uint8_t>(t.distance * 2 + t.length - 2));
        break;
      case AplibTokenKind::repeat:
        w.bit(1);
        w.bit(0);
        write_aplib_gamma(w, 2);
        write_aplib_gamma(w, t.length);
        break;
      case AplibTokenKind::normal:
        w.bit(1);
        w.bit(0);
        write_aplib_gamma(w, t.distance / 256 + (after_match ? 2 : 3));
        w.byte(static_cast<std::uint8_t>(t.distance & 0xFF));
        write_aplib_gamma(w, t.length - aplib_length_adjust(t.distance));
        break;
    }
    after_match = t.kind == AplibTokenKind::short_match || t.kind == AplibTokenKind::repeat ||
                  t.kind == AplibTokenKind::normal;
    p += t.length;
  }
  for (const unsigned b : {1u, 1u, 0u}) w.bit(b);
  w.byte(0);
  return out;
}

void AplibBitWriter::bit(unsigned b) {
  if (left_ == 0) {
    tag_at_ = out_.size();
    out_.push_back(0);
    left_ = 8;
  }
  --left_;
  out_[tag_at_] = static_cast<std::uint8_t>(out_[tag_at_] | (b & 1u) << left_);
}

void write_aplib_gamma(AplibBitWriter& writer, std::uint64_t value) {
  if (value < 2) return;
  const int top = static_cast<int>(std::bit_width(value)) - 1;
  for (int i = top - 1; i >= 0; --i) {
    writer.bit(static_cast<unsigned>(value >> i & 1));
    writer.bit(i > 0 ? 1 : 0);
  }
}

bool is_aplib_magic(ByteSpan input) {
  if (input.size() < 4) return false;
  const std::string_view m(reinterpret_cast<const char*>(input.data()), 4);
  return m == "AP01" || m == "AP32";
}

PackResult<AplibHeader> parse_aplib_header(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!is_aplib_magic(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const auto be32 = [&input](std::size_t at) {
    return static_cast<std::uint32_t>(input[at]) << 24 | static_cast<std::uint32_t>(input[at + 1]) << 16 |
           static_cast<std::uint32_t>(input[at + 2]) << 8 | input[at + 3];
  };
  return AplibHeader{be32(4), be32(8)};
}

void write_aplib_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t packed_len) {
  out.insert(out.end(), {'A', 'P', '0', '1'});
  for (const std::uint32_t v : {unpacked_len, packed_len}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

PackResult<ByteVec> pack_aplib_stream(ByteSpan input, const AplibOptions& options) {
  if (input.size() > kAplibInputLimit) return pack_failed("aPLib packing takes inputs of at most 16 MiB");
  const std::vector<AplibToken> tokens = options.level == AplibLevel::optimal
                                             ? aplib_parse_optimal(input, options.window)
                                             : aplib_parse_fast(input, options.window);
  return aplib_emit_stream(input, tokens);
}

PackResult<ByteVec> pack_aplib(ByteSpan input, const AplibOptions& options) {
  auto stream = pack_aplib_stream(input, options);
  if (!stream) return stream;
  ByteVec out;
  out.reserve(stream->size() + 12);
  write_aplib_header(out, static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream->size()));
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
