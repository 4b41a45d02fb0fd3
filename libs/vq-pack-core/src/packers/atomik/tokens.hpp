// The token choice of the Atomik packers apart from the writers that code
// it: the packers hand their parse to these sinks, so what the search
// decided can be looked at without decoding a bit stream.
#pragma once

#include <cstdint>
#include <functional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct AtomikToken {
  enum class Kind : std::uint8_t {
    literal,
    match,      // `length` bytes from `distance` further on
    near_copy,  // one byte, equal to the byte `distance` (1 to 8) further on
    constant,   // one byte, one of the four the "ATOM" 3.3 stream names
  };
  Kind kind = Kind::literal;
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  friend bool operator==(const AtomikToken&, const AtomikToken&) = default;
};

// Tokens arrive in image order, each starting where the last one ended. A
// failing sink stops the parse, and its error is the parse's.
using AtomikTokenSink = std::function<PackResult<void>(const AtomikToken&)>;
// The end of each finished "ATM5" chunk, after the chunk's last token.
using AtomikChunkSink = std::function<void(std::uint64_t)>;

enum class AtomRelease : std::uint8_t { v31, v33 };

// The greedy parse of a ready "ATOM" image: the whole image, the pad byte
// and trailer included. Refuses the images the release cannot carry.
PackResult<void> atomik_atom_greedy_parse(ByteSpan image, AtomRelease release, const AtomikTokenSink& take);

// The parse of a ready "ATM5" image (even, at most 65,536 bytes, already
// checked by the packer): the greedy loop, or the optimal parse in
// stretches of 16,224 positions, one chunk each.
PackResult<void> atomik_v35_parse(ByteSpan image, bool optimal, const AtomikTokenSink& take,
                                  const AtomikChunkSink& chunk_end);

}  // namespace vq::pack
