#include "packers/interleaved_bits.hpp"

#include <fmt/format.h>

namespace vq::pack {

std::unexpected<PackError> invalid_match_offset(std::uint64_t at, std::uint64_t distance, std::uint64_t written) {
  return corrupt(at, fmt::format("invalid match offset {} with out len {}", distance, written));
}

PackResult<ByteVec> depack_gamma_pair_stream(ByteSpan stream, std::uint64_t unpacked_len, std::uint64_t limit,
                                             std::uint64_t gamma_ceiling) {
  return depack_interleaved_stream(stream, unpacked_len, limit, gamma_ceiling,
                                   [](InterleavedBitReader& r) -> PackResult<InterleavedMatch> {
                                     InterleavedMatch m;
                                     if (!r.gamma(m.length) || !r.gamma(m.distance)) return r.bits_ran_out();
                                     return m;
                                   });
}

}  // namespace vq::pack
