#include "classify/near_strings.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

namespace zuviz {

bool is_c_string_start(const CodeImage& view, std::uint32_t a) {
  return terminated_run4_at(view.base, view.bytes, a).has_value();
}

namespace {

constexpr std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// Whether a terminated text of at least 4 printable bytes starts at one of
// the offsets [lo, hi) of the bytes. The first offset of a printable run has
// its longest text, and every offset of it the same terminator: one look per
// run answers for all its offsets.
bool c_string_starts_in(std::span<const std::uint8_t> bytes, std::size_t lo, std::size_t hi,
                        PrintableRunCursor& runs) {
  std::size_t off = lo;
  while (off < hi) {
    if (!is_printable_byte(bytes[off])) {
      ++off;
      continue;
    }
    if (runs.terminated_text_at(bytes, off, 4)) return true;
    while (off < hi && is_printable_byte(bytes[off])) ++off;
  }
  return false;
}

// The offsets of [from, to) that lie in the image.
std::pair<std::size_t, std::size_t> image_offsets(const CodeImage& image, std::uint32_t from,
                                                  std::uint32_t to) {
  const std::size_t size = image.bytes.size();
  const std::size_t lo = from <= image.base ? 0 : std::min<std::size_t>(from - image.base, size);
  const std::size_t hi = to <= image.base ? 0 : std::min<std::size_t>(to - image.base, size);
  return {lo, std::max(lo, hi)};
}

}  // namespace

bool is_near_string_start(const NearStringTest& test, std::uint32_t a) {
  if (test.known.contains(a)) return true;
  if (test.memo != nullptr) {
    if (a >= test.limit) return false;
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + 64, test.limit));
    const auto [lo, hi] = image_offsets(test.c_strings, a, to);
    return c_string_starts_in(test.c_strings.bytes, lo, hi, test.memo->c_string_runs) ||
           test.memo->probable_starts.any_in(a, to);
  }
  for (std::uint32_t i = 0; i < 64; ++i) {
    const std::uint32_t b = saturating_add(a, i);
    if (b >= test.limit) continue;
    if (is_c_string_start(test.c_strings, b) ||
        is_probable_string_at(test.probable.base, test.probable.bytes, b)) {
      return true;
    }
  }
  return false;
}

}  // namespace zuviz
