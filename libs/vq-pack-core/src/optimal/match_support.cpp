#include "optimal/match_support.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "packers/codec_support.hpp"

namespace vq::pack {
namespace {

std::uint64_t optimal_floor_log2(std::uint64_t v) { return static_cast<std::uint64_t>(std::bit_width(v)) - 1; }

// Always inlined: `-Og` keeps calls to it, one per word of every match.
[[gnu::always_inline]] inline std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void optimal_invariant_broken() { std::abort(); }

MinCostTable min_cost_table_new(std::uint64_t n, std::uint64_t widest) {
  // Positions are held in 32 bits.
  if (n > std::uint64_t{1} << 32) optimal_invariant_broken();
  MinCostTable t;
  t.stride = n;
  const std::uint64_t span = std::min(n, widest);
  t.levels = static_cast<unsigned>(optimal_floor_log2(span < 1 ? 1 : span)) + 1;
  t.costs.assign(n, ~std::uint64_t{0});
  // Every span starts out answering its own first position, so that a
  // query never answers a position outside its range, whatever was set.
  t.index.resize(t.levels * n);
  for (unsigned lev = 0; lev < t.levels; ++lev) {
    for (std::uint64_t i = 0; i < n; ++i) t.index[lev * n + i] = static_cast<std::uint32_t>(i);
  }
  return t;
}

void min_cost_table_set(MinCostTable& t, std::uint64_t i, std::uint64_t cost) {
  const std::uint64_t n = t.stride;
  if (i >= n) optimal_invariant_broken();
  t.costs[i] = cost;
  t.index[i] = static_cast<std::uint32_t>(i);
  // The left half of each level's span is the span of the level below,
  // whose least is still at hand: only the right halves are read, and
  // none of those reads waits for another.
  std::uint32_t least = static_cast<std::uint32_t>(i);
  std::uint64_t least_cost = cost;
  for (unsigned lev = 0; lev + 1 < t.levels && i + (std::uint64_t{2} << lev) <= n; ++lev) {
    const std::uint32_t r = t.index[lev * n + i + (std::uint64_t{1} << lev)];
    const std::uint64_t r_cost = t.costs[r];
    // On equal costs the right half, the higher position, wins.
    if (!(r_cost > least_cost)) {
      least = r;
      least_cost = r_cost;
    }
    t.index[(lev + 1) * n + i] = least;
  }
}

std::uint64_t min_cost_table_argmin(const MinCostTable& t, std::uint64_t lo, std::uint64_t hi) {
  if (lo > hi || hi >= t.stride) optimal_invariant_broken();
  const std::uint64_t k = optimal_floor_log2(hi - lo + 1);
  if (k >= t.levels) optimal_invariant_broken();  // wider than the table was made for
  const std::uint32_t a = t.index[k * t.stride + lo];
  const std::uint32_t b = t.index[k * t.stride + hi - (std::uint64_t{1} << k) + 1];
  return t.costs[b] > t.costs[a] ? a : b;
}

std::vector<std::int32_t> build_pair_chains(std::span<const std::uint8_t> data) {
  const std::uint64_t n = data.size();
  if (n >= kPairChainInputLimit) optimal_invariant_broken();
  std::vector<std::int32_t> chains(n, -1);
  if (n < 2) return chains;
  std::vector<std::int32_t> head(65536, -1);
  for (std::uint64_t x = n - 1; x-- > 0;) {
    const std::size_t key = static_cast<std::size_t>(data[x]) << 8 | data[x + 1];
    chains[x] = head[key];
    head[key] = static_cast<std::int32_t>(x);
  }
  return chains;
}

PackResult<void> check_pair_chain_input(std::uint64_t size, std::string_view family) {
  if (size < kPairChainInputLimit) return {};
  return pack_failed(std::string(family) + " input of 2 GiB or more exceeds the 31-bit positions of its match finder");
}

std::uint64_t match_length_at(std::span<const std::uint8_t> data, std::uint64_t a, std::uint64_t b,
                              std::uint64_t max) {
  const std::uint64_t size = data.size();
  if (max > size || a > size - max || b > size - max) optimal_invariant_broken();
  const std::uint8_t* pa = data.data() + a;
  const std::uint8_t* pb = data.data() + b;
  std::uint64_t count = 0;
  // Words, not memcmp: the sanitizers intercept every memcmp call and check
  // both ranges, which was most of an optimal parse's time in their build.
  // Most candidates differ within their first word, which ends them before
  // the 32-byte steps (faster at -O3 too).
  if (max >= 8) {
    const std::uint64_t first = load_u64(pa) ^ load_u64(pb);
    if (first != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(first) : std::countl_zero(first);
      return static_cast<std::uint64_t>(bits / 8);
    }
    count = 8;
    while (max - count >= 32 &&
           ((load_u64(pa + count) ^ load_u64(pb + count)) | (load_u64(pa + count + 8) ^ load_u64(pb + count + 8)) |
            (load_u64(pa + count + 16) ^ load_u64(pb + count + 16)) |
            (load_u64(pa + count + 24) ^ load_u64(pb + count + 24))) == 0) {
      count += 32;
    }
  }
  while (max - count >= 8) {
    const std::uint64_t diff = load_u64(pa + count) ^ load_u64(pb + count);
    if (diff != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
      return count + static_cast<std::uint64_t>(bits / 8);
    }
    count += 8;
  }
  while (count < max && pa[count] == pb[count]) ++count;
  return count;
}

std::uint64_t period_match_length(std::span<const std::uint8_t> data, std::uint64_t pos, std::uint64_t period,
                                  std::uint64_t cap) {
  if (period >= cap) return cap;
  return period + match_length_at(data, pos, pos + period, cap - period);
}

void min_heap_push(MinHeap& heap, std::uint64_t first, std::uint64_t second) {
  heap.emplace_back(first, second);
  for (std::size_t i = heap.size() - 1; i > 0;) {
    const std::size_t parent = (i - 1) / 2;
    if (!(heap[i] < heap[parent])) break;
    std::swap(heap[i], heap[parent]);
    i = parent;
  }
}

}  // namespace vq::pack
