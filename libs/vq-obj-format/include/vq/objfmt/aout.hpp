// The a.out OMAGIC object of the 68000 C compilers: a 32-byte header, text,
// data, the text and data relocation records, the symbol records and the
// string table their names point into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>


namespace vq::objfmt {

inline constexpr std::uint16_t kAoutMagic = 0x0107;  // OMAGIC, in bytes 2 and 3 of the first long
inline constexpr std::size_t kAoutHeaderSize = 32;
inline constexpr std::size_t kAoutSymbolSize = 12;
inline constexpr std::size_t kAoutRelocSize = 8;

// Symbol type bits.
inline constexpr std::uint8_t kAoutExternal = 0x01;
inline constexpr std::uint8_t kAoutText = 0x04;
inline constexpr std::uint8_t kAoutData = 0x06;
inline constexpr std::uint8_t kAoutBss = 0x08;
inline constexpr std::uint8_t kAoutSectionBits = 0x0C;  // zero: undefined or absolute

// Relocation flag bits (the low byte of the record's second long).
inline constexpr std::uint8_t kAoutRelocPcRelative = 0x80;
inline constexpr std::uint8_t kAoutRelocExternal = 0x10;
inline constexpr unsigned kAoutRelocLengthShift = 5;  // two bits: a field of 1 << code bytes
inline constexpr std::uint32_t kAoutMostSymbolNumber = 0x00FFFFFF;

struct AoutHeader {
  std::uint16_t machine = 0;  // the high half of the first long
  std::uint16_t magic = kAoutMagic;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t symbol_size = 0;  // bytes of symbol records
  std::uint32_t entry = 0;
  std::uint32_t text_reloc_size = 0;  // bytes
  std::uint32_t data_reloc_size = 0;

  friend bool operator==(const AoutHeader&, const AoutHeader&) = default;
};

struct AoutSymbol {
  std::uint32_t name_offset = 0;  // into the string table
  std::uint8_t type = 0;
  std::uint8_t other = 0;
  std::uint16_t desc = 0;
  std::uint32_t value = 0;

  friend bool operator==(const AoutSymbol&, const AoutSymbol&) = default;
};

struct AoutReloc {
  std::uint32_t address = 0;
  std::uint32_t symbol_number = 0;  // 24 bits
  std::uint8_t flags = 0;

  bool pc_relative() const { return (flags & kAoutRelocPcRelative) != 0; }
  bool external() const { return (flags & kAoutRelocExternal) != 0; }
  unsigned length_code() const { return (flags >> kAoutRelocLengthShift) & 3u; }

  friend bool operator==(const AoutReloc&, const AoutReloc&) = default;
};

// Each decoder reads the record at the start of its span; none when it is short.
std::optional<AoutHeader> decode_aout_header(std::span<const std::uint8_t> file);
std::array<std::uint8_t, kAoutHeaderSize> encode_aout_header(const AoutHeader& header);
std::optional<AoutSymbol> decode_aout_symbol(std::span<const std::uint8_t> record);
std::array<std::uint8_t, kAoutSymbolSize> encode_aout_symbol(const AoutSymbol& symbol);
std::optional<AoutReloc> decode_aout_reloc(std::span<const std::uint8_t> record);
// None when the symbol number needs more than 24 bits.
std::optional<std::array<std::uint8_t, kAoutRelocSize>> encode_aout_reloc(const AoutReloc& reloc);

}  // namespace vq::objfmt
