// The match search of the greedy LZ77 packers whose rule is: try the
// distances 1, 2, ... up to the window in increasing order, keep the first
// strictly longer match, stop at the longest length possible. Hash chains
// give the same answer without comparing every distance.
//
// The chains are walked from the nearest source outwards, so the distances
// come in the order of the plain scan. The first chain holds every source
// that shares the first two bytes. Once the best match is w bytes long,
// only a source that shares the first w + 1 bytes can beat it, so the walk
// moves on to the chain of the next longer prefix (4, 8, 16 bytes), at the
// first source beyond the one it has reached: the sources skipped that way
// share too short a prefix. Without this, inputs of few byte values put
// thousands of sources on every pair's chain.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct NearestMatch {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

template <std::uint32_t Window, std::uint32_t MaxMatch>
class NearestMatchFinder {
 public:
  explicit NearestMatchFinder(ByteSpan input) : input_(input) {
    for (std::size_t l = 0; l < kLevels; ++l) {
      levels_[l].head.assign(l == 0 ? 65536 : kHashedHeads, kNone);
      levels_[l].prev.assign(kRing, kNone);
    }
  }

  // The longest match for position p (which needs at least two bytes left
  // and must not go backwards between calls), the nearest among equally
  // long ones; length 0 when there is none.
  NearestMatch longest(std::size_t p) {
    insert_up_to(p);
    const std::size_t max_len = std::min<std::size_t>(input_.size() - p, MaxMatch);
    NearestMatch best;
    std::size_t level = 0;
    std::uint32_t reached = static_cast<std::uint32_t>(p);
    std::uint32_t j = levels_[0].head[key(0, p)];
    while (j != kNone && p - j <= Window) {
      if (j >= reached) {
        j = levels_[level].prev[j & (kRing - 1)];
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
      if (level + 1 < kLevels && best.length >= kWidths[level + 1]) {
        while (level + 1 < kLevels && best.length >= kWidths[level + 1]) ++level;
        j = levels_[level].head[key(level, p)];
      } else {
        j = levels_[level].prev[j & (kRing - 1)];
      }
    }
    return best;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::size_t kLevels = 4;
  static constexpr std::size_t kWidths[kLevels] = {2, 4, 8, 16};
  static constexpr std::size_t kHashedHeads = 16384;
  // A source's link is overwritten only by one kRing positions on, beyond
  // the window of any position that can still reach it.
  static constexpr std::size_t kRing = 16384;
  static_assert(Window < kRing, "the links must outlive the window");

  struct Level {
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> prev;
  };

  // The first two bytes exactly; longer prefixes hashed, the compare
  // telling sources that only share the hash apart.
  std::uint32_t key(std::size_t level, std::size_t q) const {
    const std::uint8_t* at = input_.data() + q;
    if (level == 0) return std::uint32_t{at[0]} << 8 | at[1];
    std::uint64_t h = 0;
    if (level == 1) {
      std::uint32_t w = 0;
      std::memcpy(&w, at, 4);
      h = w * 0x9E3779B97F4A7C15ull;
    } else {
      std::uint64_t w[2] = {0, 0};
      std::memcpy(w, at, kWidths[level]);
      h = (w[0] * 0x9E3779B97F4A7C15ull ^ w[1]) * 0xC2B2AE3D27D4EB4Full;
    }
    return static_cast<std::uint32_t>(h >> 50);
  }

  void insert_up_to(std::size_t p) {
    for (; inserted_ < p; ++inserted_) {
      for (std::size_t l = 0; l < kLevels && inserted_ + kWidths[l] <= input_.size(); ++l) {
        std::uint32_t& h = levels_[l].head[key(l, inserted_)];
        levels_[l].prev[inserted_ & (kRing - 1)] = h;
        h = static_cast<std::uint32_t>(inserted_);
      }
    }
  }

  ByteSpan input_;
  Level levels_[kLevels];
  std::size_t inserted_ = 0;
};

}  // namespace vq::pack
