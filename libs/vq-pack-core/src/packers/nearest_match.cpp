#include "packers/nearest_match.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vq::pack {
namespace {

constexpr std::uint32_t kNearestNone = 0xFFFFFFFF;
constexpr std::size_t kNearestWidths[] = {2, 4, 8, 16};
constexpr std::size_t kNearestHashedHeads = 16384;

}  // namespace

// The first chain holds every source that shares the first two bytes.
// Once the best match is w bytes long, only a source that shares the first
// w + 1 bytes can beat it, so the walk moves on to the chain of the next
// longer prefix (4, 8, 16 bytes), at the first source beyond the one it
// has reached: the sources skipped that way share too short a prefix.
// Without this, inputs of few byte values put thousands of sources on
// every pair's chain. The chains are walked from the nearest source
// outwards, the order in which the plain scan tries the distances, so
// keeping the first strictly longer match picks the same one.
NearestMatchFinder::NearestMatchFinder(std::span<const std::uint8_t> input, std::uint32_t window,
                                       std::uint32_t max_len)
    // A source's link is overwritten only by the one a ring's length on,
    // beyond the window of any position that can still reach it.
    : input_(input), window_(window), max_len_(max_len), ring_mask_(std::bit_ceil(2 * std::size_t{window}) - 1) {
  for (std::size_t l = 0; l < kLevels; ++l) {
    levels_[l].head.assign(l == 0 ? 65536 : kNearestHashedHeads, kNearestNone);
    levels_[l].prev.assign(ring_mask_ + 1, kNearestNone);
  }
}

NearestMatch NearestMatchFinder::longest(std::size_t p) {
  insert_up_to(p);
  const std::size_t max_len = std::min<std::size_t>(input_.size() - p, max_len_);
  NearestMatch best;
  std::size_t level = 0;
  std::uint32_t reached = static_cast<std::uint32_t>(p);
  std::uint32_t j = levels_[0].head[key(0, p)];
  while (j != kNearestNone && p - j <= window_) {
    if (j >= reached) {
      j = levels_[level].prev[j & ring_mask_];
      continue;
    }
    reached = j;
    // Only a source that also matches at the current best length can
    // beat it.
    if (input_[j + best.length] == input_[p + best.length]) {
      std::size_t len = 0;
      while (len < max_len && input_[j + len] == input_[p + len]) ++len;
      if (len > best.length) {
        best = NearestMatch{static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(p - j)};
        if (len == max_len) break;
      }
    }
    if (level + 1 < kLevels && best.length >= kNearestWidths[level + 1]) {
      while (level + 1 < kLevels && best.length >= kNearestWidths[level + 1]) ++level;
      j = levels_[level].head[key(level, p)];
    } else {
      j = levels_[level].prev[j & ring_mask_];
    }
  }
  return best;
}

// The first two bytes exactly; longer prefixes hashed, the compare telling
// sources that only share the hash apart.
std::uint32_t NearestMatchFinder::key(std::size_t level, std::size_t q) const {
  const std::uint8_t* at = input_.data() + q;
  if (level == 0) return std::uint32_t{at[0]} << 8 | at[1];
  std::uint64_t h = 0;
  if (level == 1) {
    std::uint32_t w = 0;
    std::memcpy(&w, at, 4);
    h = w * 0x9E3779B97F4A7C15ull;
  } else {
    std::uint64_t w[2] = {0, 0};
    std::memcpy(w, at, kNearestWidths[level]);
    h = (w[0] * 0x9E3779B97F4A7C15ull ^ w[1]) * 0xC2B2AE3D27D4EB4Full;
  }
  return static_cast<std::uint32_t>(h >> 50);
}

void NearestMatchFinder::insert_up_to(std::size_t p) {
  for (; inserted_ < p; ++inserted_) {
    for (std::size_t l = 0; l < kLevels && inserted_ + kNearestWidths[l] <= input_.size(); ++l) {
      std::uint32_t& h = levels_[l].head[key(l, inserted_)];
      levels_[l].prev[inserted_ & ring_mask_] = h;
      h = static_cast<std::uint32_t>(inserted_);
    }
  }
}

std::vector<NearestMatch> nearest_greedy_parse(std::span<const std::uint8_t> input, std::uint32_t window,
                                               std::uint32_t max_len) {
  std::vector<NearestMatch> tokens;
  if (input.empty()) return tokens;
  NearestMatchFinder finder(input, window, max_len);
  std::size_t p = 0;
  while (p < input.size()) {
    NearestMatch t{1, 0};
    if (p > 0 && input.size() - p >= 2) {
      const NearestMatch m = finder.longest(p);
      if (m.length >= 2) t = m;
    }
    tokens.push_back(t);
    p += t.length;
  }
  return tokens;
}

}  // namespace vq::pack
