// The DRI relocatable object: a GEMDOS program header (gemdos_program.hpp),
// text and data, a table of DRI symbol records (dri_symbol.hpp), then one
// relocation word for each 16-bit word of text and data. A word's low three
// bits say what the word of the image it stands for holds; the bits above
// them number a symbol of the table.
#pragma once

#include <cstdint>
#include <optional>

namespace vq::objfmt {

inline constexpr std::uint16_t kDriRelocNone = 0;
inline constexpr std::uint16_t kDriRelocData = 1;        // refers to the data
inline constexpr std::uint16_t kDriRelocText = 2;        // refers to the text
inline constexpr std::uint16_t kDriRelocBss = 3;         // refers to the bss
inline constexpr std::uint16_t kDriRelocExternal = 4;    // refers to symbol n
inline constexpr std::uint16_t kDriRelocLongHigh = 5;    // high word of a long; the next word says how
inline constexpr std::uint16_t kDriRelocPcExternal = 6;  // 16-bit PC-relative reference to symbol n
inline constexpr std::uint16_t kDriRelocMarked = 7;      // a marked word that needs no relocation
inline constexpr std::uint16_t kDriRelocCodeMask = 7;
inline constexpr unsigned kDriRelocSymbolShift = 3;
// 13 bits of symbol number.
inline constexpr std::uint16_t kDriRelocMostSymbol = 0xFFFF >> kDriRelocSymbolShift;

struct DriRelocWord {
  std::uint16_t code = kDriRelocNone;
  std::uint16_t symbol = 0;  // meaningful with kDriRelocExternal and kDriRelocPcExternal

  friend bool operator==(const DriRelocWord&, const DriRelocWord&) = default;
};

constexpr DriRelocWord decode_dri_reloc_word(std::uint16_t word) {
  return {.code = static_cast<std::uint16_t>(word & kDriRelocCodeMask),
          .symbol = static_cast<std::uint16_t>(word >> kDriRelocSymbolShift)};
}

// None when the code is no three-bit code or the symbol number needs more
// than 13 bits.
constexpr std::optional<std::uint16_t> encode_dri_reloc_word(DriRelocWord word) {
  if (word.code > kDriRelocCodeMask || word.symbol > kDriRelocMostSymbol) return std::nullopt;
  return static_cast<std::uint16_t>((word.symbol << kDriRelocSymbolShift) | word.code);
}

}  // namespace vq::objfmt
