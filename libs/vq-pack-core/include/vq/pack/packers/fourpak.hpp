// 4-Packer: the "4PAK" container (magic, unpacked length, then a stream of
// literal runs and short copies, one byte of tag each), its decoder and
// encoder, and programs in the 4-Packer's relocating layout: a 38-byte
// relocator, the stream of the program's body and a 170-byte unpacker in
// TEXT, with no container header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/pack/families/fourpak.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kFourpakHeaderLen = 8;
inline constexpr std::uint64_t kFourpakRelocatorLen = 38;
inline constexpr std::uint64_t kFourpakUnpackerLen = 170;
// The stub-based program: the loader's two parameter longwords and where
// its DATA, the container, starts.
inline constexpr std::uint64_t kFourpakBssAt = 288;
inline constexpr std::uint64_t kFourpakLengthAt = 292;
inline constexpr std::uint64_t kFourpakContainerAt = 296;

// The container's checks (`HeaderTooShort` {8, length}, `MagicMismatch`
// {0}), then the stream from offset 8. A declared length above `limit` is
// `OutputTooLarge` before anything is reserved; a stream that ends (by its
// end token or the input's end) before the declared length is written is
// `CorruptInput` "4-Packer stream ended before the declared length". No
// limit given is the default limit of the depack entries.
PackResult<ByteVec> depack_fourpak(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> depack_fourpak_unlimited(ByteSpan input);

// At least 4 bytes and "4PAK" first.
bool has_fourpak_magic(ByteSpan input);
// The version's identify, first form that fits: a program in the
// relocating layout (`identify_fourpak_original`), a stub-based program
// ("4PAK" at file offset 296), then the container's lengths and the
// 4-Packer record with the decoder's header failures.
PackResult<PackMetadata> identify_fourpak(ByteSpan input);
// One firm hit: a container (detail 0), a program in the relocating layout
// (detail 0) or a stub-based program (detail 296).
std::vector<DetectHit> detect_fourpak(ByteSpan input);
// At least 304 bytes, $601A, and "4PAK" at file offset 296; the loader's
// bytes are not looked at.
bool identify_fourpak_prg(ByteSpan input);
bool is_fourpak_stub_prg(ByteSpan input);
// A stub-based program's lengths: packed `data_len` - 8 (0 below 8), the
// container's unpacked length, payload at 304, the caller's version;
// `UnknownFormat` for anything `identify_fourpak_prg` refuses.
PackResult<PackMetadata> probe_fourpak_prg(ByteSpan input, std::string_view version);
// The container from offset 296 to the file's end (its pad and the empty
// relocation stream behind it are past its end token), decoded under
// `limit`, or the default depack limit; `UnknownFormat` as the probe.
PackResult<ByteVec> depack_fourpak_prg(ByteSpan input);
PackResult<ByteVec> depack_fourpak_prg_limited(ByteSpan input, std::uint64_t limit);
// The loader's stored text decoded ("4-Packer PRG stub hex has odd length"
// first), and the 296-byte loader image itself.
PackResult<ByteVec> decode_fourpak_stub_hex(std::string_view text);
PackResult<ByteVec> fourpak_prg_stub();

// The "4PAK" container of `input`; `PackFailed` "4-Packer input exceeds its
// 32-bit length field" above 4 GiB.
PackResult<ByteVec> pack_fourpak(ByteSpan input);

// A GEMDOS program packed behind the 296-byte 4-Packer loader, its
// "4PAK" container as DATA: `InvalidOptions` "fourpak" for an input that is
// not a program, then the relocation check's failures, before packing.
PackResult<ByteVec> pack_fourpak_prg(ByteSpan program);

// A GEMDOS program packed in the relocating layout: header, relocator,
// stream of everything after the input's header, unpacker, and a 7-byte
// relocation table for the relocator's three addresses.
PackResult<ByteVec> pack_fourpak_original_prg(ByteSpan program);

// What the relocating layout stores besides the two loader parts, from the
// body (the input program after its 28-byte header).
struct FourpakBody {
  ByteVec stream;       // tokens, end token and the pad that makes it even (P bytes)
  std::int64_t margin;  // M: how far the output may get ahead of the stream read so far
  std::uint64_t tokens_len;  // X: the stream's length before its end token
};
// The body encoder of the relocating layout: its matches never overlap
// their source and stop at the checkpoint that follows the one before.
FourpakBody encode_fourpak_body(ByteSpan body);

// A program in the relocating layout, by the relocator's moves of a0 and
// a1, its copy loop and its jump, and the unpacker's first 12 bytes at the
// end of TEXT (TEXT at least 209 bytes, all of it in the file).
bool is_fourpak_original_prg(ByteSpan input);
// The same without the relocator's bytes: the unpacker's offset (TEXT -
// 142) when the header, TEXT and the unpacker's first 12 bytes are there.
std::pair<bool, std::uint64_t> has_fourpak_original_decoder(ByteSpan input);

// Where a program in the relocating layout keeps its unpacker, and the
// header of the program it unpacks to (text, data and BSS lengths from the
// unpacker's three move.l #imm,d0; every other field zero).
struct FourpakOriginalLayout {
  std::uint64_t decoder_at = 0;
  PrgHeader inner;
  friend bool operator==(const FourpakOriginalLayout&, const FourpakOriginalLayout&) = default;
};
// `UnknownFormat` for anything but that layout; `CorruptInput` for an outer
// header with DATA, symbols or absflag, a length instruction that is not
// move.l #imm,d0, or loaded lengths past 32 bits.
PackResult<FourpakOriginalLayout> parse_fourpak_original(ByteSpan input);
// Unpacks a program in the relocating layout as its unpacker does: the
// rebuilt header, then the body decoded from offset 66 up to the unpacker.
// The program declares no unpacked length, so the output is bounded by
// `limit` (the default depack limit when none is given) as it grows.
PackResult<ByteVec> depack_fourpak_original_prg(ByteSpan input, std::optional<std::uint64_t> limit);
// Packed length up to the unpacker, payload at 66, no unpacked length.
PackResult<PackMetadata> identify_fourpak_original(ByteSpan input);

// The 38 and 170 bytes of the two loader parts as stored (their fields
// unfilled); a stored text that does not decode is `PackFailed`.
PackResult<ByteVec> fourpak_relocator();
PackResult<ByteVec> fourpak_unpacker();

// A header's 28 big-endian bytes: magic, the five lengths and fields as
// 32-bit values, absflag as 16.
std::array<std::uint8_t, GEMDOS_HEADER_LEN> prg_header_bytes(const PrgHeader& header);
// A new byte list holding exactly the 28 header bytes.
ByteVec prg_header_to_vec(const std::array<std::uint8_t, GEMDOS_HEADER_LEN>& header);
// 28 + text + data + symbol lengths; `PackFailed` "PRG segment lengths
// exceed the address space" when a sum overflows 32 bits or passes
// 0xFFFFFFE3.
PackResult<std::uint32_t> prg_file_span(const PrgHeader& header);

}  // namespace vq::pack
