#include "packers/interleaved_bits.hpp"

#include <fmt/format.h>

namespace vq::pack {

PackResult<ByteVec> depack_gamma_pair_stream(ByteSpan stream, std::uint64_t unpacked_len, std::uint64_t limit,
                                             std::uint64_t gamma_ceiling) {
  if (unpacked_len > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked_len, limit}));
  if (unpacked_len == 0) return ByteVec{};
  InterleavedBitReader r(stream, gamma_ceiling);
  ByteVec out(unpacked_len);
  std::uint8_t* const o = out.data();
  std::uint64_t w = 0;
  while (w < unpacked_len) {
    unsigned flag = 0;
    if (!r.bit(flag)) return r.bits_ran_out();
    if (flag == 0) {
      if (!r.byte(o[w])) return r.bytes_ran_out();
      ++w;
      continue;
    }
    std::uint64_t length = 0;
    std::uint64_t distance = 0;
    if (!r.gamma(length) || !r.gamma(distance)) return r.bits_ran_out();
    if (distance > w) return corrupt(r.pos(), fmt::format("invalid match offset {} with out len {}", distance, w));
    // Byte by byte: a distance below the length repeats its pattern.
    const std::uint64_t n = std::min(length + 1, unpacked_len - w);
    for (std::uint64_t i = 0; i < n; ++i, ++w) o[w] = o[w - distance];
  }
  return out;
}

}  // namespace vq::pack
