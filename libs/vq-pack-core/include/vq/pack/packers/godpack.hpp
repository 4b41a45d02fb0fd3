// MarlPack ("godpack"): two stages, an escape-byte run-length stream and
// then LZ77B, a byte-aligned LZ77 stream, behind a 20-byte header (magic
// "VIRU" or "MLPK", a zero word, the LZ77B length, the unpacked length, the
// run-length stream's length); bare, or as the data segment of a packed
// program behind the 628-byte loader. The container operations and the
// program identify are declared with the other data-segment families
// (segment_packers.hpp).
#pragma once

#include <cstdint>

#include "vq/pack/families/godpack.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kGodpackHeaderLen = 20;
// The loader program: a 28-byte header in front of 628 bytes of code whose
// last two longwords, at file offsets 648 and 652, take the input's even BSS
// length and its file length.
inline constexpr std::uint64_t kGodpackLoaderText = 628;
inline constexpr std::uint64_t kGodpackLoaderLen = 28 + kGodpackLoaderText;
inline constexpr std::uint64_t kGodpackBssAt = 648;
inline constexpr std::uint64_t kGodpackLengthAt = 652;

// The LZ77B stream decoded to `output_size` bytes. Trailing literals of a
// match are never cut, so the result can pass `output_size` by a few bytes;
// the run-length stage reads only what it needs.
PackResult<ByteVec> depack_marlpack_lz77b(ByteSpan stream, std::uint64_t output_size);
// The run-length stream decoded to exactly `output_size` bytes.
PackResult<ByteVec> depack_marlpack_rle(ByteSpan stream, std::uint64_t output_size);

// The run-length stream of `input`: the least frequent byte value as the
// escape, then the bytes, runs of 4 or more as escape, count, value.
ByteVec pack_marlpack_rle(ByteSpan input);
// The LZ77B stream of `input` (hash chains, 64 candidates, 16,383-byte
// window).
ByteVec pack_marlpack_lz77b(ByteSpan input);

// A GEMDOS program whose data segment (20 bytes or more, inside the file)
// starts with either magic.
bool is_marlpack_prg(ByteSpan input);
// The packed program's DATA decoded under `limit` (the default one when the
// caller gives none).
PackResult<ByteVec> depack_godpack_prg_limited(ByteSpan input, std::uint64_t limit);

// The loader program from the stub store, or its failure.
PackResult<ByteVec> marlpack_prg_stub();

}  // namespace vq::pack
