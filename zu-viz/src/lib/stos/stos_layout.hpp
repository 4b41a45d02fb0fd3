// The header that the STOS compiler writes at the start of a compiled
// program's text: program-wide offsets, the memory banks, the run-time
// libraries and the extension slots. Every other reader of a compiled
// program goes through `StosProgramLayout`.
//
// Positions: a text index counts bytes from the first byte after the 28-byte
// GEMDOS header. Offsets stored by the compiler count from text index 2, so
// the stored offset X is text index X + 2. All values are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "stos/stos_recognisers.hpp"

namespace zuviz {

// Where the start-up code begins; a shorter text has no header.
inline constexpr std::uint32_t kStosStartupIndex = 858;
// The $FF $00 marker without which a text has no layout.
inline constexpr std::uint32_t kStosLayoutMarkerIndex = 546;
inline constexpr std::uint32_t kStosExtensionSlots = 26;

struct StosProgramLayout {
  std::vector<StosBank> banks;  // in slot order
  std::string mode;             // "stos" without a window library, else "gem"
  std::vector<std::uint32_t> extension_offsets;  // 26 start-up offsets, slot A first; 0 = empty
  std::uint32_t tail_offset = 0;
  std::uint32_t tail_offset_68 = 0;  // tail_offset + 68
  std::uint32_t bank_area_offset = 0;
  std::uint32_t variable_base_offset = 0;  // bank_area_offset + 68
  std::uint32_t string_pool_offset = 0;
  std::uint32_t reloc_table_offset = 0;
  std::uint32_t error_handler_offset = 0;
  std::uint32_t line_table_offset = 0;
  std::uint32_t var_table_offset = 0;
  std::uint32_t window_lib_offset = 0;
  std::uint32_t sprite_lib_offset = 0;
  std::uint32_t float_lib_offset = 0;
  std::uint32_t music_lib_offset = 0;
  std::array<std::uint32_t, 3> charset_offsets{};
  std::uint32_t mouse_sprites_offset = 0;
  // Longs the compiler writes whose use is not known; kept as stored.
  std::uint32_t long_134 = 0;
  std::uint32_t long_138 = 0;
  std::uint32_t long_154 = 0;
  std::uint32_t long_170 = 0;
  std::uint32_t long_174 = 0;
  bool uses_float = false;  // a float library, or the word at text index 548 set
  friend bool operator==(const StosProgramLayout&, const StosProgramLayout&) = default;
};

// The layout of a compiled program's text; none when the text is shorter
// than the start-up index, lacks the marker, or its bank area offset is 0
// or beyond its tail offset.
std::optional<StosProgramLayout> parse_stos_banks(std::span<const std::uint8_t> text);

// The run-time libraries the program carries, in the order window, sprite,
// float, music: "WINDO102.LIB (name)" when the embedded program names
// itself, the library's file name alone otherwise.
std::vector<std::string> stos_library_names(const StosProgramLayout& layout,
                                            std::span<const std::uint8_t> text);

// The occupied extension slots as (letter, start-up offset), slot order.
std::vector<std::pair<char, std::uint32_t>> stos_extension_slots(const StosProgramLayout& layout);

// The text segment of a GEMDOS file as far as the file holds it: empty below
// 28 bytes, else from byte 28 for the header's text size at most.
std::span<const std::uint8_t> stos_text_segment(std::span<const std::uint8_t> file);

}  // namespace zuviz
