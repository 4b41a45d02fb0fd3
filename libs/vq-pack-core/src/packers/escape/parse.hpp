// The Escape packer's greedy parse, apart from the item writer so that the
// tests can hold the indexed candidate search against the scan of every
// position of the window.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct EscapeToken {
  std::uint16_t length = 1;
  std::uint16_t distance = 0;  // 0: a literal
  friend bool operator==(const EscapeToken&, const EscapeToken&) = default;
};

// Where the candidates come from: the positions that share the next two
// bytes (the packer's search), or every position of the window.
enum class EscapeSearch : std::uint8_t { indexed, every_position };

std::vector<EscapeToken> escape_parse(ByteSpan input, std::uint16_t depth,
                                      EscapeSearch search = EscapeSearch::indexed);

}  // namespace vq::pack
