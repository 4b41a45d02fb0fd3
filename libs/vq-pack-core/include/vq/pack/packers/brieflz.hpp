// BriefLZ: the "BLZ1" container, an LZ77 stream whose control bits come
// from tag bytes taken from the stream only when a bit is needed, with
// literal and distance bytes in the same stream between them; bare, or as
// the data segment of a packed program behind the 348-byte loader. The
// stream's tokens, codes and parses are those of Doynamite, which reads
// and writes the same stream behind another magic: the two families share
// that codec rather than keep two copies of it.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/families/brieflz.hpp"
#include "vq/pack/packers/doynamite.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kBrieflzHeaderLen = 12;
// The loader's TEXT (code and the footprint slot), the stored template (a
// 28-byte header in front of it), and where the template keeps the
// footprint slot and the magic the loader compares.
inline constexpr std::uint64_t kBrieflzLoaderText = 348;
inline constexpr std::uint64_t kBrieflzTemplateLen = 28 + kBrieflzLoaderText;
inline constexpr std::uint64_t kBrieflzFootprintAt = 372;
inline constexpr std::uint64_t kBrieflzMagicAt = 28 + 214;

struct BrieflzHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
  std::uint32_t magic = 0;  // "BLZ1" as a big-endian word
  friend bool operator==(const BrieflzHeader&, const BrieflzHeader&) = default;
};

// A literal when `length` is 0, else a copy of `length` (2 or more) bytes
// from `distance` (1 to 65,536) back.
using BrieflzToken = DoynamiteToken;

// `HeaderTooShort` {12, length} below 12 bytes, `MagicMismatch` {0} for
// another magic, else the fields.
PackResult<BrieflzHeader> parse_brieflz_header(ByteSpan input);
// At least 4 bytes, the first four "BLZ1".
bool is_brieflz_container(ByteSpan input);
// Appends "BLZ1" and the two lengths, big-endian.
void write_brieflz_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t packed_len);

// The stream alone (its first `packed_len` bytes), decoded to exactly
// `unpacked_len` bytes; a copy that would pass that length is cut short.
// The length is held to `limit` before anything is reserved
// (`OutputTooLarge`). Gamma numbers saturate rather than wrap, so a long
// code still reads as the huge length or distance it is.
PackResult<ByteVec> depack_brieflz(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                   std::uint64_t limit = kDefaultDepackLimit);
// The header's checks, a stream that must lie inside the input ("truncated
// container payload" at the input's length), then the stream.
PackResult<ByteVec> depack_brieflz_container(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// Writes the tokens in the stream's interleaved form; a copy shorter than
// 2 bytes or farther than 65,536 cannot be written and is refused as an
// internal fault.
PackResult<ByteVec> write_brieflz_stream(const std::vector<BrieflzToken>& tokens, std::size_t capacity_hint);
// The "BLZ1" container of `input`: level 1 or lower parses greedily, any
// other level optimally. Inputs of 4 GiB or more are refused.
PackResult<ByteVec> pack_brieflz(ByteSpan input, const BrieflzOptions& options);

// The 376-byte template: a header zero but for 0x601A, the loader's code
// and its empty footprint slot.
PackResult<ByteVec> build_brieflz_prg_stub();
// A packed program around the stored loader: the container of the whole
// input program as DATA, the input's load footprint at 372.
PackResult<ByteVec> pack_brieflz_prg(ByteSpan program, const BrieflzOptions& options);
// A GEMDOS program whose data segment (at least 12 bytes, inside the file)
// starts with "BLZ1".
bool is_brieflz_prg(ByteSpan input);
// The data segment's container, the data length as what is available;
// another input is `PackFailed` "not a BriefLZ PRG executable".
PackResult<ByteVec> depack_brieflz_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

}  // namespace vq::pack
