// Delta Force Packer: the "DF40" container (magic, unpacked length, stream
// length) and its stream of flag bits, Elias-gamma numbers and literal bytes
// in one byte sequence, a flag byte placed where its first bit is needed;
// bare, or as the data segment of a packed program behind the 360-byte
// loader. The detect, the program identify and the stream decoder are
// declared with the other data-segment families (segment_packers.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/families/delta.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kDeltaHeaderLen = 12;
// The stored loader: a whole program of 360 bytes whose TEXT (332 bytes)
// ends in the footprint slot; the magic the loader compares sits at 112.
inline constexpr std::uint64_t kDeltaLoaderLen = 360;
inline constexpr std::uint64_t kDeltaLoaderText = 332;
inline constexpr std::uint64_t kDeltaFootprintAt = 356;
inline constexpr std::uint64_t kDeltaMagicAt = 112;

// One token: a literal when `length` is 0, else a match of `length` (2 or
// more) bytes from `offset` (1 or more) back.
struct DeltaToken {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint8_t literal = 0;
  friend bool operator==(const DeltaToken&, const DeltaToken&) = default;
};

// The header's checks (`HeaderTooShort` {12, length}, `MagicMismatch` {0}),
// a stream that must lie inside the input ("truncated container payload"
// at the input's length), then `depack_delta` with the header's lengths.
PackResult<ByteVec> depack_delta_container(ByteSpan container, std::uint64_t limit = kDefaultDepackLimit);
// A GEMDOS program whose data segment (12 bytes or more, inside the file)
// starts with "DF40": the test of `depack_delta_prg` alone.
bool is_delta_prg(ByteSpan input);

// Writes the tokens: a literal as the flag 0 and its byte, a match as the
// flag 1, the gamma of length - 1 and the gamma of the offset. A match
// shorter than 2 bytes or at offset 0 cannot be written (an internal
// fault, "assertion failed: val >= 1").
PackResult<ByteVec> write_delta_stream(const std::vector<DeltaToken>& tokens, std::size_t capacity_hint);

// The loader program, decoded: a 360-byte GEMDOS program, TEXT 332, every
// other header field 0, an empty footprint slot at 356.
PackResult<ByteVec> delta_prg_stub();

}  // namespace vq::pack
