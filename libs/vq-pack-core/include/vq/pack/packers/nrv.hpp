// NRV (Not Really Vanished): the NRV2B, NRV2D and NRV2E coders behind a
// 12-byte header (magic "NRVB", "NRVD" or "NRVE", unpacked length, stream
// length + 12), bare or as the DATA segment of a packed program.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// 0: 2b, 1: 2d, 2: 2e.
enum class NrvCoder : std::uint8_t { n2b = 0, n2d = 1, n2e = 2 };

// Where a packed program keeps its block: after the version's loader.
struct NrvPrgBlock {
  NrvCoder coder = NrvCoder::n2b;
  std::uint64_t offset = 0;
  friend bool operator==(const NrvPrgBlock&, const NrvPrgBlock&) = default;
};
std::optional<NrvPrgBlock> nrv_prg_magic_at(ByteSpan input);
// At least four bytes beginning with one of the three magics.
std::optional<NrvCoder> nrv_data_magic(ByteSpan input);
std::string_view nrv_version_text(NrvCoder coder);

// Exactly `unpacked` bytes from the stream; a declared length above `limit`
// fails before anything is reserved.
PackResult<ByteVec> depack_nrv(NrvCoder coder, ByteSpan stream, std::uint64_t unpacked, std::uint64_t limit);

PackResult<PackMetadata> identify_nrv_prg(ByteSpan input);
// Decodes with the coder of the magic the program carries.
PackResult<ByteVec> depack_nrv_prg(ByteSpan input, std::uint64_t limit);

// The bare stream at `level` (1 to 3: 8 chain entries, 4 to 6: 32, else
// 128); inputs of 2^32 bytes or more are refused.
PackResult<ByteVec> pack_nrv(NrvCoder coder, ByteSpan input, std::uint8_t level);
// The 12-byte header and the stream: the data form.
PackResult<ByteVec> pack_nrv_block(NrvCoder coder, ByteSpan input, std::uint8_t level);

// The coder's loader (394, 396 or 406 bytes with its header), the
// footprint in its last longword.
PackResult<ByteVec> nrv_prg_stub(NrvCoder coder);
// The packed program around `loader`, which must be the coder's length:
// the block of the whole file as DATA segment, at 394, 396 or 406.
PackResult<ByteVec> build_nrv_prg(ByteSpan loader, ByteSpan program, NrvCoder coder, std::uint8_t level);
PackResult<ByteVec> pack_nrv_prg(ByteSpan program, NrvCoder coder, std::uint8_t level);
// Appends the magic of the coder and the two big-endian words.
void write_nrv_trailer(NrvCoder coder, std::uint32_t first, std::uint32_t second, ByteVec& out);

}  // namespace vq::pack
