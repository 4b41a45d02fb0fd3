// CPX control-panel modules: a 512-byte header that the control panel reads,
// followed by an ordinary GEMDOS program, which is what gets listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/dis_error.hpp"

namespace zuviz {

// The embedded program starts here; a module holds at least its header.
inline constexpr std::size_t kCpxProgramOffset = 512;
inline constexpr std::size_t kCpxMinimumSize = 540;

struct CpxHeader {
  std::string cpx_id;
  std::string icon_text;
  std::string title;
  std::uint16_t magic = 0;  // as found; nothing depends on it
  std::uint16_t flags = 0;
  std::uint16_t cpx_version = 0;
  bool set_only = false;   // flags bit 0
  bool boot_init = false;  // flags bit 1
  bool resident = false;   // flags bit 2
  std::span<const std::uint8_t> program;  // the input from offset 512 on, borrowed
};

// Reads the header of a module of at least 540 bytes whose embedded program
// starts with the GEMDOS magic word.
std::expected<CpxHeader, CpxError> parse_cpx_header(std::span<const std::uint8_t> bytes);

// A header text: the bytes up to the first NUL, at most `width` of them,
// through the Atari character set, trimmed of white space at both ends.
std::string decode_atari_text(std::span<const std::uint8_t> bytes, std::size_t width);

}  // namespace zuviz
