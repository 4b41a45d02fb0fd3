// Big-endian ELF32 relocatable objects for the 68k: the file header, the
// section headers, the symbol records and the RELA relocation records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>


namespace vq::objfmt {

inline constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};
inline constexpr std::size_t kElfIdentSize = 16;
// Indices into `ElfHeader::ident`, just past the four magic bytes. Class and data order are single
// bytes, so they can be tested before the byte order of the wider fields is known.
inline constexpr std::size_t kElfClassByte = 4;
inline constexpr std::size_t kElfDataByte = 5;
inline constexpr std::size_t kElfVersionByte = 6;
inline constexpr std::uint8_t kElfClass32 = 1;
inline constexpr std::uint8_t kElfDataBigEndian = 2;

// Sizes in the file, not `sizeof` of the structs below. The file header is 16 ident bytes, two
// halves, five longs and six halves: 16 + 4 + 20 + 12 = 52.
inline constexpr std::size_t kElfHeaderSize = 52;
inline constexpr std::size_t kElfSectionHeaderSize = 40;
inline constexpr std::size_t kElfSymbolSize = 16;
inline constexpr std::size_t kElfRelaSize = 12;

inline constexpr std::uint16_t kEtRel = 1;
inline constexpr std::uint16_t kEm68k = 4;

inline constexpr std::uint32_t kShtNull = 0;
inline constexpr std::uint32_t kShtProgbits = 1;
inline constexpr std::uint32_t kShtSymtab = 2;
inline constexpr std::uint32_t kShtStrtab = 3;
inline constexpr std::uint32_t kShtRela = 4;
// Such a section takes no bytes in the file; its header's size counts memory only, so it must not
// be held against the file length.
inline constexpr std::uint32_t kShtNobits = 8;

inline constexpr std::uint32_t kShfWrite = 1;
inline constexpr std::uint32_t kShfAlloc = 2;
inline constexpr std::uint32_t kShfExecinstr = 4;

// Reserved values of a symbol's `shndx`, not positions in the section header table; test for them
// before using `shndx` as an index.
inline constexpr std::uint16_t kShnUndef = 0;
inline constexpr std::uint16_t kShnAbs = 0xFFF1;
inline constexpr std::uint16_t kShnCommon = 0xFFF2;

inline constexpr std::uint8_t kStbLocal = 0;
inline constexpr std::uint8_t kStbGlobal = 1;
inline constexpr std::uint8_t kStbWeak = 2;
inline constexpr std::uint8_t kSttNotype = 0;
inline constexpr std::uint8_t kSttObject = 1;
inline constexpr std::uint8_t kSttFunc = 2;
inline constexpr std::uint8_t kSttSection = 3;

// A default header has no magic, class or machine: its creator must fill in `ident` and the sizes
// as well as the offsets.
struct ElfHeader {
  std::array<std::uint8_t, kElfIdentSize> ident{};
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t version = 0;
  std::uint32_t entry = 0;
  std::uint32_t phoff = 0;
  std::uint32_t shoff = 0;
  std::uint32_t flags = 0;
  std::uint16_t ehsize = 0;
  std::uint16_t phentsize = 0;
  std::uint16_t phnum = 0;
  std::uint16_t shentsize = 0;
  std::uint16_t shnum = 0;
  std::uint16_t shstrndx = 0;

  friend bool operator==(const ElfHeader&, const ElfHeader&) = default;
};

struct ElfSectionHeader {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t addr = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  // `link` and `info` change meaning with `type`. For a symbol table they give its string table
  // and the index of the first non-local symbol; for RELA records, the symbol table and the
  // section to be patched.
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t addralign = 0;
  std::uint32_t entsize = 0;

  friend bool operator==(const ElfSectionHeader&, const ElfSectionHeader&) = default;
};

struct ElfSymbol {
  std::uint32_t name = 0;
  // An offset into the section `shndx` names, but the required alignment when `shndx` is
  // kShnCommon.
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t info = 0;  // binding << 4 | type
  std::uint8_t other = 0;
  std::uint16_t shndx = 0;

  std::uint8_t binding() const { return static_cast<std::uint8_t>(info >> 4); }
  std::uint8_t symbol_type() const { return static_cast<std::uint8_t>(info & 0x0F); }

  friend bool operator==(const ElfSymbol&, const ElfSymbol&) = default;
};

struct ElfRela {
  std::uint32_t offset = 0;
  // Shares one long of the record with the 8-bit type, hence the limit: symbol 5 with type 1 is
  // stored as 0x00000501.
  std::uint32_t symbol = 0;  // 24 bits
  std::uint8_t type = 0;
  std::int32_t addend = 0;

  friend bool operator==(const ElfRela&, const ElfRela&) = default;
};

// Global function: (1 << 4) | 2 = 0x12, which `binding()` and `symbol_type()` split again. Only
// the type is masked; a binding above 15 loses its high bits in the cast.
constexpr std::uint8_t elf_symbol_info(std::uint8_t binding, std::uint8_t type) {
  return static_cast<std::uint8_t>((binding << 4) | (type & 0x0F));
}

// Each decoder reads the record at the start of its span; none when it is short.
std::optional<ElfHeader> decode_elf_header(std::span<const std::uint8_t> file);
std::array<std::uint8_t, kElfHeaderSize> encode_elf_header(const ElfHeader& header);
std::optional<ElfSectionHeader> decode_elf_section_header(std::span<const std::uint8_t> record);
std::array<std::uint8_t, kElfSectionHeaderSize> encode_elf_section_header(const ElfSectionHeader& header);
std::optional<ElfSymbol> decode_elf_symbol(std::span<const std::uint8_t> record);
std::array<std::uint8_t, kElfSymbolSize> encode_elf_symbol(const ElfSymbol& symbol);
std::optional<ElfRela> decode_elf_rela(std::span<const std::uint8_t> record);
// None when the symbol number needs more than 24 bits.
std::optional<std::array<std::uint8_t, kElfRelaSize>> encode_elf_rela(const ElfRela& rela);

}  // namespace vq::objfmt
