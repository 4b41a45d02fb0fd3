// The Pure C object: a 32-byte header, one image holding text and then
// data, a stream of 4-byte fixup records that mark segment starts, symbol
// definitions and relocated fields by their offsets in the image, and a
// table of length-prefixed names the records point into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vq::objfmt {

inline constexpr std::uint16_t kPureCMagic = 0x4EFA;  // a BRA over the header
inline constexpr std::uint16_t kPureCHeaderWord = 0x001C;
inline constexpr std::size_t kPureCHeaderSize = 32;
// The fields a reader needs: the magic and the three area lengths.
inline constexpr std::size_t kPureCHeaderFieldsSize = 16;
inline constexpr std::size_t kPureCFixupSize = 4;
inline constexpr std::uint16_t kPureCNoName = 0xFFFF;
inline constexpr std::size_t kPureCLongestName = 255;  // its length is one byte

// Fixup record codes.
inline constexpr std::uint8_t kPureCEnd = 1;
inline constexpr std::uint8_t kPureCLongSkip = 2;  // bits 31-8 of the next record's delta
inline constexpr std::uint8_t kPureCTextStart = 3;
inline constexpr std::uint8_t kPureCDataStart = 4;
inline constexpr std::uint8_t kPureCBssStart = 5;
inline constexpr std::uint8_t kPureCSegment6 = 6;  // a segment start that reads as text
inline constexpr std::uint8_t kPureCGlobal7 = 7;   // a global definition, as code 8
inline constexpr std::uint8_t kPureCGlobal = 8;
inline constexpr std::uint8_t kPureCSegmentName = 9;
inline constexpr std::uint8_t kPureCLocal = 10;
inline constexpr std::uint8_t kPureCAbs32 = 11;
inline constexpr std::uint8_t kPureCAbs16 = 12;
inline constexpr std::uint8_t kPureCPc32 = 13;
inline constexpr std::uint8_t kPureCPc16 = 14;
inline constexpr std::uint8_t kPureCPc16Alt1 = 16;
inline constexpr std::uint8_t kPureCPc16Alt2 = 17;
inline constexpr std::uint8_t kPureCPc8 = 18;

struct PureCHeader {
  std::uint16_t magic = kPureCMagic;
  std::uint32_t image_size = 0;  // text and data
  std::uint32_t fixup_size = 0;  // bytes
  std::uint32_t name_size = 0;   // bytes, the pad byte included

  friend bool operator==(const PureCHeader&, const PureCHeader&) = default;
};

struct PureCFixupRecord {
  std::uint8_t code = 0;
  std::uint8_t delta = 0;  // low 8 bits of the distance from the previous record
  std::uint16_t name_index = kPureCNoName;

  friend bool operator==(const PureCFixupRecord&, const PureCFixupRecord&) = default;
};

// None when fewer than kPureCHeaderFieldsSize bytes; the magic is read, not
// checked.
std::optional<PureCHeader> decode_purec_header(std::span<const std::uint8_t> file);
std::array<std::uint8_t, kPureCHeaderSize> encode_purec_header(const PureCHeader& header);
std::optional<PureCFixupRecord> decode_purec_fixup(std::span<const std::uint8_t> record);
std::array<std::uint8_t, kPureCFixupSize> encode_purec_fixup(const PureCFixupRecord& record);

}  // namespace vq::objfmt
