// The match search of the greedy packers whose rule is "the longest match in
// the window, the nearest among equally long ones" (BBC Packer, Quartet).
// The rule as written tries every distance 1, 2, ... in turn; this search
// walks hash chains instead and gives the same match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::pack {

// No match is length 0, distance 0.
struct NearestMatch {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  friend bool operator==(const NearestMatch&, const NearestMatch&) = default;
};

// Positions are asked for in increasing order; each is searched against the
// sources 1 to `window` bytes before it, for up to `max_len` bytes. The
// input is at most 4 GiB - 1 bytes (the chains hold 32-bit positions).
class NearestMatchFinder {
 public:
  NearestMatchFinder(std::span<const std::uint8_t> input, std::uint32_t window, std::uint32_t max_len);

  // The longest match at `p`, the nearest among equally long ones; the
  // search stops at the first match of the longest possible length. It
  // needs at least two bytes at `p`.
  NearestMatch longest(std::size_t p);

 private:
  static constexpr std::size_t kLevels = 4;

  struct Level {
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> prev;
  };

  std::uint32_t key(std::size_t level, std::size_t q) const;
  void insert_up_to(std::size_t p);

  std::span<const std::uint8_t> input_;
  std::uint32_t window_;
  std::uint32_t max_len_;
  std::size_t ring_mask_;
  Level levels_[kLevels];
  std::size_t inserted_ = 0;
};

// The greedy parse of those packers: at each position the longest nearest
// match of two bytes or more, else a literal ({1, 0}); the first byte is
// always a literal.
std::vector<NearestMatch> nearest_greedy_parse(std::span<const std::uint8_t> input, std::uint32_t window,
                                               std::uint32_t max_len);

}  // namespace vq::pack
