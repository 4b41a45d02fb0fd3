// The ACRUNCHY encoder's three passes over its work arena, before the
// re-decoding check: what each pass chose, for the tests of its scoring.
#pragma once

#include <array>
#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack::acrunchy_detail {

struct PassTrace {
  std::uint64_t data_last = 0;  // L: the pass codes arena[0 ..= L]
  std::uint8_t zeros_in = 0;    // the zero counter carried into the pass
  std::uint64_t cut = 0;        // c: the chosen (or carried) position
  std::uint64_t flag_bytes = 0; // K
  std::uint64_t tail_to = 0;    // the stream offset the tail is copied to
  std::uint64_t last = 0;       // T: the offset of the stream's last byte
};

using PassTraces = std::array<PassTrace, 3>;

// "AQC!" and the outermost stream without its final byte, or the first
// failure of the three passes; the passes' choices in `traces` when given.
PackResult<ByteVec> encode_candidate(ByteSpan input, PassTraces* traces = nullptr);

}  // namespace vq::pack::acrunchy_detail
