// LArc's "-lz5-": LZSS over a 4096-byte ring whose initial contents are part
// of the format (matches may copy from them before any byte was written).
#include <array>

#include "output.hpp"
#include "vq/lzh/lh1.hpp"

namespace vq::lzh {
namespace {

constexpr unsigned kRingSize = 4096;
constexpr unsigned kRingStart = 4078;

constexpr std::array<std::uint8_t, kRingSize> make_initial_ring() {
  std::array<std::uint8_t, kRingSize> ring{};
  unsigned i = 0;
  // Each byte value fills 13 places in a row, and 256 * 13 is 3328.
  for (; i < 3328; ++i) ring[i] = static_cast<std::uint8_t>(i / 13);
  for (unsigned v = 0; v < 256; ++v) ring[i++] = static_cast<std::uint8_t>(v);
  for (unsigned v = 0; v < 256; ++v) ring[i++] = static_cast<std::uint8_t>(255 - v);
  // The rest is 128 zeros, 110 spaces up to the start of writing, and 18 zeros.
  for (; i < 3968; ++i) ring[i] = 0;
  for (; i < kRingStart; ++i) ring[i] = 0x20;
  for (; i < kRingSize; ++i) ring[i] = 0;
  return ring;
}

constexpr auto kInitialRing = make_initial_ring();

}  // namespace

LzhResult<std::vector<std::uint8_t>> decode_lz5(std::span<const std::uint8_t> data,
                                               std::uint64_t unpacked_size) {
  std::vector<std::uint8_t> out = detail::reserve_output(unpacked_size);
  if (unpacked_size == 0) return out;
  std::array<std::uint8_t, kRingSize> ring = kInitialRing;
  unsigned r = kRingStart;
  std::size_t pos = 0;
  const auto ended = [] { return std::unexpected(LzhError::of(LzhErrorKind::StreamEnded)); };

  while (out.size() < unpacked_size) {
    if (pos >= data.size()) return ended();
    const unsigned flags = data[pos++];
    // Flags are used from the lowest bit up: 1 is a literal byte, 0 a two-byte match. The size
    // test stops leftover flags from asking for more input once the output is complete.
    for (unsigned bit = 0; bit < 8 && out.size() < unpacked_size; ++bit) {
      if (((flags >> bit) & 1) != 0) {
        if (pos >= data.size()) return ended();
        const std::uint8_t b = data[pos++];
        out.push_back(b);
        ring[r] = b;
        r = (r + 1) % kRingSize;
        continue;
      }
      if (data.size() - pos < 2) return ended();
      const unsigned b0 = data[pos];
      const unsigned b1 = data[pos + 1];
      pos += 2;
      // The source is an absolute ring index, not a distance back. Bytes 0x34 and 0x12 give index
      // 0x134 and length 5.
      unsigned src = b0 | ((b1 >> 4) << 8);
      const unsigned length = (b1 & 15) + 3;
      for (unsigned k = 0; k < length && out.size() < unpacked_size; ++k) {
        const std::uint8_t b = ring[src];
        src = (src + 1) % kRingSize;
        out.push_back(b);
        // Writing back within the loop lets a match read bytes it has just produced; a match
        // longer than the remaining size is cut short.
        ring[r] = b;
        r = (r + 1) % kRingSize;
      }
    }
  }
  return out;
}

}  // namespace vq::lzh
