// The GST object: a byte stream in which 0xFB opens a directive and every
// other byte is section content (0xFB itself is written twice). These are
// the stream's codes and the two codecs every directive leans on: the
// escaped literal run and the size code of a reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>


namespace vq::objfmt {

inline constexpr std::uint8_t kGstEscape = 0xFB;

// Directive codes, the byte after the escape.
inline constexpr std::uint8_t kGstSource = 0x01;   // length-prefixed module name
inline constexpr std::uint8_t kGstComment = 0x02;  // length-prefixed text
inline constexpr std::uint8_t kGstOrg = 0x03;      // u32 address
inline constexpr std::uint8_t kGstSection = 0x04;  // i16 section id
inline constexpr std::uint8_t kGstOffset = 0x05;   // u32 count of reserved zero bytes
inline constexpr std::uint8_t kGstXdef = 0x06;     // length-prefixed name, u32 value, i16 section id
inline constexpr std::uint8_t kGstXref = 0x07;     // u32 value, size code, operands, escape
inline constexpr std::uint8_t kGstDefine = 0x10;   // i16 id, length-prefixed name
inline constexpr std::uint8_t kGstEnd = 0x13;

// The section ids of text, data and bss; further sections take other
// negative ids, symbols positive ones.
inline constexpr std::int16_t kGstTextId = -1;
inline constexpr std::int16_t kGstDataId = -2;
inline constexpr std::int16_t kGstBssId = -3;

// A reference's size code: the width of the field and whether it counts
// from the field's own place.
struct GstSizeCode {
  std::uint8_t code = 0;
  std::uint8_t width = 0;  // 1, 2 or 4 bytes
  bool pc_relative = false;

  friend bool operator==(const GstSizeCode&, const GstSizeCode&) = default;
};

inline constexpr GstSizeCode kGstSizeCodes[] = {
    {0x54, 4, false}, {0x52, 2, false}, {0x51, 1, false},
    {0x2C, 4, true},  {0x2A, 2, true},  {0x29, 1, true},
};

// The 16-bit difference form of a reference: size code 0x0A, then '-' with
// the id of the section the field lies in, '+' with the target's id.
inline constexpr std::uint8_t kGstDifferenceCode = 0x0A;
inline constexpr std::uint8_t kGstMinus = '-';
inline constexpr std::uint8_t kGstPlus = '+';

constexpr std::optional<GstSizeCode> decode_gst_size_code(std::uint8_t code) {
  for (const GstSizeCode& s : kGstSizeCodes) {
    if (s.code == code) return s;
  }
  return std::nullopt;
}

constexpr std::optional<std::uint8_t> encode_gst_size_code(std::uint8_t width, bool pc_relative) {
  for (const GstSizeCode& s : kGstSizeCodes) {
    if (s.width == width && s.pc_relative == pc_relative) return s.code;
  }
  return std::nullopt;
}

// Section content as the stream holds it: each 0xFB doubled.
void append_gst_literal(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// Reads the literal run from `pos` into `out` up to the next directive or
// the end of `in`; the position after the run. A lone 0xFB at `pos` is a
// directive and gives `pos` back.
std::size_t decode_gst_literal_run(std::span<const std::uint8_t> in, std::size_t pos, std::vector<std::uint8_t>& out);

}  // namespace vq::objfmt
