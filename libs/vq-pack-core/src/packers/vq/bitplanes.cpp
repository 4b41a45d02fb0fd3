#include <algorithm>

#include "vq/pack/packers/vq.hpp"

namespace vq::pack {

namespace {

// Whole 8-byte groups after `offset`; 0 when there is not one.
std::size_t bitplane_groups(std::size_t length, std::uint64_t offset) {
  if (offset >= length) return 0;
  return static_cast<std::size_t>((length - offset) / 8);
}

}  // namespace

std::vector<std::uint8_t> bitplanes_separate(std::span<const std::uint8_t> data, std::uint64_t offset) {
  const std::size_t groups = bitplane_groups(data.size(), offset);
  if (groups == 0) return {data.begin(), data.end()};
  const auto start = static_cast<std::size_t>(offset);
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start));
  for (std::size_t plane = 0; plane < 4; ++plane) {
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t at = start + 8 * g + 2 * plane;
      out.push_back(data[at]);
      out.push_back(data[at + 1]);
    }
  }
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(start + 8 * groups), data.end());
  return out;
}

void bitplanes_interleave(std::span<std::uint8_t> data, std::uint64_t offset) {
  const std::size_t groups = bitplane_groups(data.size(), offset);
  if (groups == 0) return;
  const auto start = static_cast<std::size_t>(offset);
  const std::vector<std::uint8_t> runs(data.begin() + static_cast<std::ptrdiff_t>(start),
                                       data.begin() + static_cast<std::ptrdiff_t>(start + 8 * groups));
  for (std::size_t plane = 0; plane < 4; ++plane) {
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t from = plane * 2 * groups + 2 * g;
      data[start + 8 * g + 2 * plane] = runs[from];
      data[start + 8 * g + 2 * plane + 1] = runs[from + 1];
    }
  }
}

}  // namespace vq::pack
