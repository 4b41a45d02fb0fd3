// The LSD backward LZ77 coder: a bit stream stored as big-endian longwords,
// read from the end of the item towards its start while the output is also
// written from its end, closed by a 16-byte trailer (initial bit word,
// checksum, unpacked length, magic). JEK ("JEK!"), LSD ("END!", "LSD!"),
// Superpacker ("SP30") and Zuul (four zero bytes) streams all use it; the
// LSD 1.2 packed program carries an "END!" item behind its loader.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Whether the decoder proves the trailer's checksum. Superpacker streams keep
// a copy of their first longword where the checksum belongs.
enum class LsdChecksum : std::uint8_t { verified = 0, unverified = 1 };

// Decodes one item ending in `magic`; the result has exactly the trailer's
// unpacked length, which must not exceed `limit` when one is given.
PackResult<ByteVec> depack_lsd(ByteSpan item, std::optional<std::uint64_t> limit, std::uint32_t magic,
                               LsdChecksum checksum);

// Greedy encoder: `window` is 4096, or 256 for the zero magic. Fails only for
// an input longer than the trailer's 32-bit length word.
PackResult<ByteVec> pack_lsd(ByteSpan input, std::uint32_t window, std::uint32_t magic);

// The forms each family uses. Those without a limit (or given none) stop at
// the pack core's default, 64 MiB, before reserving anything.
PackResult<ByteVec> depack_lsd_end(ByteSpan item);                               // "END!"
PackResult<ByteVec> depack_lsd_end_limited(ByteSpan item, std::uint64_t limit);  // "END!"
PackResult<ByteVec> depack_lsd_with_magic(ByteSpan item, std::uint32_t magic, std::uint64_t limit);
PackResult<ByteVec> depack_jek_data(ByteSpan item);                               // "JEK!"
PackResult<ByteVec> depack_jek_data_limited(ByteSpan item, std::uint64_t limit);  // "JEK!"
PackResult<ByteVec> depack_lsd_zero_magic(ByteSpan item);                         // four zero bytes
PackResult<ByteVec> depack_lsd_zero_magic_limited(ByteSpan item, std::optional<std::uint64_t> limit);
// "SP30": the check word is not read.
PackResult<ByteVec> depack_lsd_sp30(ByteSpan item);
PackResult<ByteVec> depack_lsd_sp30_limited(ByteSpan item, std::optional<std::uint64_t> limit);
PackResult<ByteVec> pack_lsd_end(ByteSpan input);                          // "END!", window 4096
PackResult<ByteVec> pack_lsd_with_magic(ByteSpan input, std::uint32_t magic);  // window 4096
PackResult<ByteVec> pack_jek_data(ByteSpan input);                         // "JEK!", window 4096
PackResult<ByteVec> pack_lsd_zero_magic(ByteSpan input);                   // four zero bytes, window 256
// "SP30", window 4096, the first stream longword in the check word's place.
PackResult<ByteVec> pack_lsd_sp30(ByteSpan input);

// At least 16 bytes ending in `magic`: the stream before the trailer and the
// trailer's words, for the data forms of JEK and LSD. The checksum is not
// verified here.
struct TrailerIdentity {
  PackMetadata metadata;
  std::uint32_t unpacked_len = 0;
  std::uint32_t check = 0;
  std::uint32_t seed = 0;
};
PackResult<TrailerIdentity> identify_by_trailer(ByteSpan input, std::uint32_t magic, std::string_view family,
                                                std::string_view version);

// Where the "END!" item of an LSD 1.2 packed program lies: from offset 460,
// `payload_len` bytes (the DATA length, or one less when a pad byte follows).
struct LsdPrgPayload {
  std::uint64_t payload_len = 0;
  friend bool operator==(const LsdPrgPayload&, const LsdPrgPayload&) = default;
};
inline constexpr std::uint64_t kLsdPrgPayloadOffset = 460;
std::optional<LsdPrgPayload> lsd_prg_find_payload(ByteSpan input);
// The metadata of an LSD 1.2 packed program.
PackResult<PackMetadata> identify_lsd_prg(ByteSpan input, std::string_view version);
// The unpacked program; `UnknownFormat` when the input is no LSD 1.2 program.
// Without a limit the pack core's default, 64 MiB, holds.
PackResult<ByteVec> depack_lsd_prg(ByteSpan input);
PackResult<ByteVec> depack_lsd_prg_limited(ByteSpan input, std::uint64_t limit);
// A GEMDOS program packed behind the LSD 1.2 loader.
PackResult<ByteVec> pack_lsd_prg(ByteSpan program);
// The 460-byte loader template: header, 424 code bytes and the two slots.
PackResult<ByteVec> lsd_prg_stub();

}  // namespace vq::pack
