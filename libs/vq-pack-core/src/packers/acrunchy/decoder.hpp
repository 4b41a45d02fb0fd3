// One ACRUNCHY pass undone on its own, for the tests of the pass rules.
#pragma once

#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack::acrunchy_detail {

// A pass's output and its plaintext length (eight bytes per control byte;
// the output runs on by its tail and the 0 after it).
struct PassOutput {
  ByteVec bytes;
  std::uint64_t plaintext_len = 0;
  friend bool operator==(const PassOutput&, const PassOutput&) = default;
};

// The pass numbered `pass` (0 to 2, for the messages) over `buffer`, the
// whole region; an output longer than `bound` is refused with
// `OutputTooLarge` before it is reserved.
PackResult<PassOutput> undo_pass(unsigned pass, ByteSpan buffer, std::uint64_t bound);

}  // namespace vq::pack::acrunchy_detail
