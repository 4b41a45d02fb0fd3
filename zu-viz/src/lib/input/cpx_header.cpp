/*
 * Checks that the input is long enough and carries the GEMDOS magic word at offset 512, then fills
 * a CpxHeader from fields at fixed offsets. Both checks come first because the field reads rely on
 * them. The text fields become strings of their own, but the program is a view into the caller's
 * bytes, which must outlive the result.
 */
#include "input/cpx_header.hpp"

#include <algorithm>

#include "input/atari_charset.hpp"
#include "input/tos_loader.hpp"
#include "core/text_fields.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kIdOffset = 4;
constexpr std::size_t kIdWidth = 4;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kIconTextOffset = 10;
constexpr std::size_t kIconTextWidth = 14;
constexpr std::size_t kTitleOffset = 122;
constexpr std::size_t kTitleWidth = 33;

}  // namespace

std::string decode_atari_text(std::span<const std::uint8_t> bytes, std::size_t width) {
  // The callers pass everything from the field's offset to the end of the input, so this clamp is
  // what keeps a text without a NUL from running into the next field.
  const auto field = bytes.first(std::min(width, bytes.size()));
  std::string text;
  for (const std::uint8_t b : field) {
    if (b == 0) break;
    append_atari_char(text, b);
  }
  return std::string(trim_white(text));
}

std::expected<CpxHeader, CpxError> parse_cpx_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kCpxMinimumSize) return std::unexpected(CpxError::too_short(bytes.size()));
  // Every read below lies inside the first 540 bytes.
  const std::uint16_t program_magic = vq::read_be16(bytes, kCpxProgramOffset).value_or(0);
  if (program_magic != kTosMagic) return std::unexpected(CpxError::no_embedded_program(program_magic));

  CpxHeader h;
  h.magic = vq::read_be16(bytes, 0).value_or(0);
  h.flags = vq::read_be16(bytes, 2).value_or(0);
  h.cpx_version = vq::read_be16(bytes, kVersionOffset).value_or(0);
  h.set_only = (h.flags & 0x1) != 0;
  h.boot_init = (h.flags & 0x2) != 0;
  h.resident = (h.flags & 0x4) != 0;
  h.cpx_id = decode_atari_text(bytes.subspan(kIdOffset), kIdWidth);
  h.icon_text = decode_atari_text(bytes.subspan(kIconTextOffset), kIconTextWidth);
  h.title = decode_atari_text(bytes.subspan(kTitleOffset), kTitleWidth);
  h.program = bytes.subspan(kCpxProgramOffset);
  return h;
}

}  // namespace zuviz
