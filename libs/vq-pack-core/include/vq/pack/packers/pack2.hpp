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

// The 2.0 form of the input: a Huffman code of its byte counts, no code
// longer than 24 bits. Inputs of 2^32 bytes or more are refused.
PackResult<ByteVec> pack_pack2(ByteSpan input);

// The 606-byte loader, its footprint word at 602.
PackResult<ByteVec> pack2_prg_stub();
// The packed program around a 606-byte `loader`: the stream of the whole
// file at 606, the footprint at 602.
PackResult<ByteVec> build_pack2_prg(ByteSpan loader, ByteSpan program);
PackResult<ByteVec> pack_pack2_prg(ByteSpan program);

}  // namespace vq::pack
