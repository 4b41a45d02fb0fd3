// MarlPack ("godpack"): two stages, an escape-byte run-length stream and
// then LZ77B, a byte-aligned LZ77 stream, behind a 20-byte header (magic
// "VIRU" or "MLPK", a zero word, the LZ77B length, the unpacked length, the
// run-length stream's length); bare, or as the data segment of a packed
// program behind the 628-byte loader. The container operations and the
// program identify are declared with the other data-segment families
// (segment_packers.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vq/pack/families/godpack.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kGodpackHeaderLen = 20;
// The loader program: a 28-byte header in front of 628 bytes of code whose
// last two longwords, at file offsets 648 and 652, take the input's even BSS
// length and its file length. The loader compares the container's magic
// with the "VIRU" it holds at file offset 238.
inline constexpr std::uint64_t kGodpackLoaderText = 628;
inline constexpr std::uint64_t kGodpackLoaderLen = 28 + kGodpackLoaderText;
inline constexpr std::uint64_t kGodpackBssAt = 648;
inline constexpr std::uint64_t kGodpackLengthAt = 652;
inline constexpr std::uint64_t kGodpackLoaderMagicAt = 238;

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

// The container decoded with no limit on its declared size.
PackResult<ByteVec> depack_marlpack_unlimited(ByteSpan input);

// A GEMDOS program whose data segment (20 bytes or more, inside the file)
// starts with either magic.
bool is_marlpack_prg(ByteSpan input);
// The packed program's DATA decoded under `limit` (the default one when the
// caller gives none).
PackResult<ByteVec> depack_marlpack_prg_limited(ByteSpan input, std::uint64_t limit);

// The loader program from the stub store, or its failure.
PackResult<ByteVec> marlpack_prg_stub();

// The header readers of the written form: they take "VIRU" only.
//
// Whether the input starts with "VIRU" (false under 4 bytes), and the magic
// looked for.
struct GodpackMagicProbe {
  bool matches = false;
  std::string_view magic;
  friend bool operator==(const GodpackMagicProbe&, const GodpackMagicProbe&) = default;
};
GodpackMagicProbe godpack_magic_probe(ByteSpan input);

// The 20-byte header as stored.
struct GodpackHeader {
  std::array<std::uint8_t, 4> magic{};
  std::uint32_t reserved = 0;
  std::uint32_t packed_size = 0;  // the LZ77B stream's length
  std::uint32_t unpacked_size = 0;
  std::uint32_t intermediate_size = 0;  // the run-length stream's length
  friend bool operator==(const GodpackHeader&, const GodpackHeader&) = default;
};
// `HeaderTooShort` {20, n} under 20 bytes, `MagicMismatch` {0} without "VIRU".
PackResult<GodpackHeader> parse_godpack_header(ByteSpan input);
// The same checks, then the container's metadata; its input length is what
// the container spans, min(input length, packed_size + 20), the sum taken as
// 0xFFFFFFFF where 32 bits overflow.
PackResult<PackMetadata> identify_godpack_data(ByteSpan input);

}  // namespace vq::pack
