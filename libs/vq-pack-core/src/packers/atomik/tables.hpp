// What the Atomik codecs share: the offset classes of the two tables, the
// candidate lists the packers search, and the picture transform.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::pack {

// An offset of a class is its base plus `bits` bits; each base follows the
// range of the class before it.
struct OffsetClass {
  unsigned bits;
  std::uint32_t base;
};
using ClassTable = std::array<OffsetClass, 8>;
// The short table serves the pairs of "ATOM" streams, the long one every
// other match.
inline constexpr ClassTable kShortClasses = {
    {{5, 0}, {6, 32}, {7, 96}, {8, 224}, {9, 480}, {9, 992}, {9, 1504}, {9, 2016}}};
inline constexpr ClassTable kLongClasses = {
    {{5, 0}, {6, 32}, {8, 96}, {9, 352}, {10, 864}, {11, 1888}, {12, 3936}, {13, 8032}}};

// Candidates share their first two bytes with the position, nearest first:
// one list per byte pair, the pair at U - 1 reading the zero beyond.
class PairIndex {
 public:
  explicit PairIndex(std::span<const std::uint8_t> image) : starts_(65537, 0) {
    const std::uint64_t n = image.size();
    for (std::uint64_t k = 0; k < n; ++k) ++starts_[key(image, k) + 1];
    for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
    positions_.resize(n);
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::uint64_t k = 0; k < n; ++k) positions_[fill[key(image, k)]++] = static_cast<std::uint32_t>(k);
  }
  static unsigned key(std::span<const std::uint8_t> image, std::uint64_t k) {
    return (unsigned{image[k]} << 8) | (k + 1 < image.size() ? image[k + 1] : 0u);
  }
  // The positions above p with the pair at p, ascending.
  std::span<const std::uint32_t> after(std::span<const std::uint8_t> image, std::uint64_t p) const {
    const unsigned k = key(image, p);
    const auto first = positions_.begin() + starts_[k];
    const auto last = positions_.begin() + starts_[k + 1];
    const auto from = std::upper_bound(first, last, static_cast<std::uint32_t>(p));
    return {positions_.data() + (from - positions_.begin()), static_cast<std::size_t>(last - from)};
  }

 private:
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> positions_;
};

// Bitplane bodies into the packed-pixel form the decoders restore.
void atomik_picture_to_pixels(std::span<std::uint8_t> body);

}  // namespace vq::pack
