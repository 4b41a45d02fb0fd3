// Crack Art: a compressed Atari ST picture. A short header (magic "CA",
// the byte 1, the resolution, its palette, an escape byte, a default byte
// and a stride) and a byte-oriented run-length code that fills the
// 32000-byte screen column by column: cursor 0, d, 2d, ... then 1, 1 + d, ...
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kCrackArtScreenBytes = 32000;

// The fields of a valid header, its palette and its code stream as views
// into the input.
struct CrackArtHeader {
  ByteSpan palette;
  ByteSpan stream;
  std::uint16_t stride = 0;  // the low 15 bits of the stored word, 1..32000
  std::uint8_t resolution = 0;
  std::uint8_t escape = 0;
  std::uint8_t fill = 0;  // the default byte
};

struct CrackArtLayout {
  std::uint8_t resolution = 0;
  std::uint64_t header_len = 0;  // 40, 16 or 8
  friend bool operator==(const CrackArtLayout&, const CrackArtLayout&) = default;
};

// Whether the input starts with a valid header: "CA", the byte 1, a
// resolution of at most 2, the whole header present, a stride in 1..32000.
bool is_crack_art(ByteSpan input);
std::optional<CrackArtHeader> parse_crack_art_header(ByteSpan input);
std::optional<CrackArtLayout> crack_art_layout(ByteSpan input);

// The 32000-byte screen; `UnknownFormat` for an invalid header,
// `CorruptInput` at the missing byte (counted from the code stream's start)
// when the code stream ends before the screen is full. The output is of a
// fixed size, so there is no limit to take.
PackResult<ByteVec> depack_crack_art(ByteSpan input);
// `UnknownFormat` for an invalid header; else the whole input as the packed
// length, 32000 unpacked bytes and the header length as the payload offset.
PackResult<PackMetadata> identify_crack_art(ByteSpan input);

inline constexpr std::uint64_t kDegasPictureBytes = 32034;

// A 32000-byte screen (resolution 0, black palette) or a 32034-byte Degas
// picture (resolution word, 32 palette bytes, screen) as a Crack Art file,
// with the column step whose code stream is the shortest; `PackFailed` for
// any other length or a resolution word other than 0, 1 or 2.
PackResult<ByteVec> pack_crack_art(ByteSpan input);

// The escape byte (the rarest value from 3 to 255, the highest on ties)
// and the fill byte (the commonest value, the lowest on ties) of a screen.
struct CrackArtCodes {
  std::uint8_t escape = 0;
  std::uint8_t fill = 0;
  friend bool operator==(const CrackArtCodes&, const CrackArtCodes&) = default;
};
CrackArtCodes choose_crack_art_codes(ByteSpan screen);

// The code stream of a 32000-byte screen walked column by column with
// `step`; `PackFailed` for a screen of another length, a step outside
// 1..32000 or an escape below 3 (0, 1 and 2 are the codes that follow it).
PackResult<ByteVec> encode_crack_art_stream(ByteSpan screen, std::uint8_t escape, std::uint8_t fill,
                                            std::uint16_t step);

// A Crack Art file as a 32034-byte Degas picture: the resolution word, the
// file's palette padded with zeros to 32 bytes, and the screen;
// `UnknownFormat` for an invalid header, else the decoder's error.
PackResult<ByteVec> depack_crack_art_degas(ByteSpan input);

}  // namespace vq::pack
