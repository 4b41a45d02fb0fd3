// Pack 2.0 / No Quick Cruncher: a static Huffman code in two stream forms,
// the 2.0 form (1F 1E: leaf counts per code length and a symbol table, an
// end symbol) and the old form (1F 1F: the tree as node words, 16-bit
// little-endian bit words), alone or behind the 606-byte loader of a packed
// program.
#pragma once

#include <optional>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Where the stream starts in a packed program, and the shortest program
// that can hold one.
inline constexpr std::uint64_t kPack2ProgramStream = 606;

// At least 608 bytes, $601A, and $1F $1E or $1F $1F at 606.
bool is_pack2_prg(ByteSpan input);
std::vector<DetectHit> detect_pack2(ByteSpan input);
PackResult<PackMetadata> identify_pack2(ByteSpan input);
PackResult<PackMetadata> identify_pack2_data(ByteSpan input);
PackResult<PackMetadata> identify_pack2_prg(ByteSpan input);

// One stream of either form. With a bound below the declared size the
// stream is refused (OutputTooLarge): a short output is never returned.
PackResult<ByteVec> depack_pack2(ByteSpan stream, std::optional<std::uint64_t> bound);
// The stream behind a packed program's loader; UnknownFormat for any other
// input.
PackResult<ByteVec> depack_pack2_prg(ByteSpan input, std::optional<std::uint64_t> bound);

}  // namespace vq::pack
