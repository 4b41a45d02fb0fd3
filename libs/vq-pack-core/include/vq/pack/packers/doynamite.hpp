// Doynamite: the "DOYN" container, an LZ77 token stream whose flag bits and
// gamma numbers come from bit bytes fetched from the stream only when a bit
// is needed, with literals and offset bytes in the same stream between them;
// bare, or as the data segment of a packed program behind the 348-byte
// loader.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vq/pack/families/doynamite.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kDoynamiteHeaderLen = 12;
// The loader's TEXT (code and the footprint slot) and where its stored
// template puts the footprint and the magic the loader compares.
inline constexpr std::uint64_t kDoynamiteLoaderText = 348;
inline constexpr std::uint64_t kDoynamiteTemplateLen = 28 + kDoynamiteLoaderText;
inline constexpr std::uint64_t kDoynamiteFootprintAt = 372;
inline constexpr std::uint64_t kDoynamiteMagicAt = 242;

struct DoynamiteHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t payload_len = 0;
  std::uint32_t magic = 0;  // "DOYN" as a big-endian word
  friend bool operator==(const DoynamiteHeader&, const DoynamiteHeader&) = default;
};

// One token of the stream: a literal when `length` is 0, else a match of
// `length` (2 or more) bytes from `distance` (1 to 65536) back.
struct DoynamiteToken {
  std::uint32_t distance = 0;
  std::uint32_t length = 0;
  std::uint8_t literal = 0;
  friend bool operator==(const DoynamiteToken&, const DoynamiteToken&) = default;
};

// `HeaderTooShort` {12, length} below 12 bytes, `MagicMismatch` {0} for
// another magic, else the fields.
PackResult<DoynamiteHeader> read_doynamite_header(ByteSpan input);
// At least 4 bytes, the first four "DOYN".
bool is_doynamite_container(ByteSpan input);
// Appends "DOYN" and the two lengths, big-endian.
void write_doynamite_header(ByteVec& out, std::uint32_t unpacked_len, std::uint32_t payload_len);

// The token stream alone, decoded to exactly `unpacked_len` bytes. The
// length is held to `limit` before anything is reserved (`OutputTooLarge`).
PackResult<ByteVec> depack_doynamite(ByteSpan stream, std::uint64_t stream_len, std::uint64_t unpacked_len,
                                     std::uint64_t limit = kDefaultDepackLimit);
// The header's checks, a payload that must lie inside the input ("truncated
// container payload" at the input's length), then the stream.
PackResult<ByteVec> depack_doynamite_container(ByteSpan container, std::uint64_t limit = kDefaultDepackLimit);

// Writes the tokens in the stream's interleaved form. A match shorter than
// 2 bytes cannot be written and is refused as an internal fault.
PackResult<ByteVec> emit_doynamite_stream(const std::vector<DoynamiteToken>& tokens, std::size_t capacity_hint);
// The "DOYN" container of `input`: level 0 or 1 parses greedily, any other
// level optimally. Inputs of 4 GiB or more are refused.
PackResult<ByteVec> pack_doynamite(ByteSpan input, const DoynamiteOptions& options);

// The 376-byte template: a header zero but for 0x601A, the loader's code
// and its empty footprint slot.
PackResult<ByteVec> doynamite_prg_template();
// A packed program around the stored loader: the container of the whole
// input program as DATA, the input's load footprint at 372.
PackResult<ByteVec> pack_doynamite_prg(ByteSpan input, const DoynamiteOptions& options);
// A GEMDOS program whose data segment (at least 12 bytes, inside the file)
// starts with "DOYN".
bool is_doynamite_prg(ByteSpan input);
// The data segment's container, the data length as what is available;
// another input is `PackFailed` "not a Doynamite PRG executable".
PackResult<ByteVec> depack_doynamite_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
PackResult<PackMetadata> identify_doynamite_prg(ByteSpan input);

// The family's detect: a container at 0 or a packed program.
std::vector<DetectHit> detect_doynamite(ByteSpan input);

}  // namespace vq::pack
