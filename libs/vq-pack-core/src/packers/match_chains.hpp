// The hash-chain match finders of the greedy LZ packers, written once: the
// chains of earlier positions by a key of their first bytes, and the two
// window scans over them. A family names its key, window, length bounds,
// walk budget and which matches its codes can carry; the scan decides the
// match the family's rule names.
//
// - `HashChains<Key>::nearest`: nearest first along the chain; the longest
//   match wins, the nearest among equally long ones (the first one met).
// - `OldestFirstPairs::farthest`: oldest first through the window; the
//   longest wins, the farthest among equally long ones (again the first
//   met), as a scan of every distance from the far end of the window does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "optimal/match_support.hpp"

namespace vq::pack {

// No match is length 0, distance 0.
struct ChainMatch {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  friend bool operator==(const ChainMatch&, const ChainMatch&) = default;
};

// The bounds of a scan. `candidates` counts every chain entry walked, also
// those that only share the key's hash; a match is `shortest` to `longest`
// bytes long and at most `window` bytes back.
struct ChainScan {
  std::size_t window = 0;
  std::size_t longest = 0;
  std::size_t candidates = std::numeric_limits<std::size_t>::max();
  std::size_t shortest = 2;
};

// Every match the length bounds allow is usable.
struct AnyChainMatch {
  constexpr bool operator()(std::size_t, std::size_t) const { return true; }
};

// The keys: the first two bytes exactly, or hashed.
struct PairKey {
  static constexpr std::size_t kWidth = 2;
  static constexpr std::size_t kHeads = 65536;
  static std::uint32_t of(const std::uint8_t* at) { return std::uint32_t{at[0]} << 8 | at[1]; }
};

// The two bytes as a little-endian word, times 40503, bits 8 to 23.
struct PairHashKey {
  static constexpr std::size_t kWidth = 2;
  static constexpr std::size_t kHeads = 65536;
  static std::uint32_t of(const std::uint8_t* at) {
    const std::uint32_t w = at[0] + 256u * at[1];
    return (w * 40503u >> 8) & 0xFFFFu;
  }
};

// Three bytes as a big-endian word, times 2654435761, the top 16 bits.
struct TripleHashKey {
  static constexpr std::size_t kWidth = 3;
  static constexpr std::size_t kHeads = 65536;
  static std::uint32_t of(const std::uint8_t* at) {
    const std::uint32_t w = std::uint32_t{at[0]} << 16 | std::uint32_t{at[1]} << 8 | at[2];
    return (w * 2654435761u) >> 16;
  }
};

inline constexpr std::uint32_t kNoChainEntry = 0xFFFFFFFF;

// The nearest-first scan of the chain that starts at `first` and follows
// `links`. A candidate that differs at the best length so far cannot be
// longer, so it is passed over unmeasured; the walk ends at the window, at
// the budget, or at a usable match as long as the input allows.
template <class Usable = AnyChainMatch>
ChainMatch nearest_on_chain(std::span<const std::uint8_t> in, std::size_t p, std::uint32_t first,
                            std::span<const std::uint32_t> links, const ChainScan& scan, Usable usable = {}) {
  const std::size_t most = std::min(in.size() - p, scan.longest);
  ChainMatch best;
  std::size_t seen = 0;
  for (std::uint32_t c = first; c != kNoChainEntry && seen < scan.candidates; c = links[c], ++seen) {
    const std::size_t d = p - c;
    if (d > scan.window) break;
    if (best.length != 0 && in[c + best.length] != in[p + best.length]) continue;
    const std::size_t len = match_length_at(in, c, p, most);
    if (len > best.length && len >= scan.shortest && usable(len, d)) {
      best = ChainMatch{static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(d)};
      if (len == most) break;
    }
  }
  return best;
}

// The positions entered so far by their key, the latest first. The input
// is below 4 GiB - 1 bytes (positions are 32-bit); a position without the
// key's bytes after it is never entered.
template <class Key>
class HashChains {
 public:
  explicit HashChains(std::span<const std::uint8_t> in)
      : in_(in), head_(Key::kHeads, kNoChainEntry), link_(in.size(), kNoChainEntry) {}

  bool keyed(std::size_t p) const { return in_.size() - p >= Key::kWidth && p < in_.size(); }
  void insert(std::size_t p) {
    if (!keyed(p)) return;
    std::uint32_t& h = head_[Key::of(in_.data() + p)];
    link_[p] = h;
    h = static_cast<std::uint32_t>(p);
  }
  // The latest entered position with p's key (kNoChainEntry: none).
  std::uint32_t first(std::size_t p) const { return keyed(p) ? head_[Key::of(in_.data() + p)] : kNoChainEntry; }
  std::uint32_t next(std::uint32_t c) const { return link_[c]; }
  std::span<const std::uint32_t> links() const { return link_; }

  // The match at p (not yet entered) among the entered positions.
  template <class Usable = AnyChainMatch>
  ChainMatch nearest(std::size_t p, const ChainScan& scan, Usable usable = {}) const {
    return nearest_on_chain(in_, p, first(p), link_, scan, usable);
  }

 private:
  std::span<const std::uint8_t> in_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> link_;
};

// Every position's pair with the ones after it, and for each pair the
// oldest position still inside the window: a scan meets the sources of a
// pair from the far end of the window towards the position, and the
// first match of the longest length is the farthest one. Positions are
// asked for in increasing order; the input is below 4 GiB - 1 bytes.
class OldestFirstPairs {
 public:
  explicit OldestFirstPairs(std::span<const std::uint8_t> in) : in_(in), later_(in.size(), kNoChainEntry) {
    oldest_.assign(65536, kNoChainEntry);
    for (std::size_t x = in.size() < 2 ? 0 : in.size() - 1; x-- > 0;) {
      std::uint32_t& o = oldest_[PairKey::of(in.data() + x)];
      later_[x] = o;
      o = static_cast<std::uint32_t>(x);
    }
  }

  // The match at p (0 < p, p + 1 < the input's size) that `usable` admits.
  template <class Usable = AnyChainMatch>
  ChainMatch farthest(std::size_t p, const ChainScan& scan, Usable usable = {}) {
    const std::size_t most = std::min(in_.size() - p, scan.longest);
    const std::size_t lo = p > scan.window ? p - scan.window : 0;
    std::uint32_t& oldest = oldest_[PairKey::of(in_.data() + p)];
    while (oldest != kNoChainEntry && oldest < lo) oldest = later_[oldest];
    ChainMatch best;
    for (std::uint32_t c = oldest; c != kNoChainEntry && c < p; c = later_[c]) {
      if (best.length != 0 && in_[c + best.length] != in_[p + best.length]) continue;
      const std::size_t len = match_length_at(in_, c, p, most);
      const std::size_t d = p - c;
      if (len > best.length && len >= scan.shortest && usable(len, d)) {
        best = ChainMatch{static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(d)};
        if (len == most) break;
      }
    }
    return best;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::vector<std::uint32_t> later_;
  std::vector<std::uint32_t> oldest_;
};

}  // namespace vq::pack
