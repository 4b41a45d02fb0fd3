// The few fields of the object formats that the quick symbol scan reads.
// The full readers of the linker core keep their own copies privately, and
// that library stands above this one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::ar::layout {

// Big-endian ELF32.
inline constexpr std::size_t kElfHeaderSize = 52;
inline constexpr std::size_t kElfClassByte = 4;      // 1: 32-bit
inline constexpr std::size_t kElfDataByte = 5;       // 2: big-endian
inline constexpr std::size_t kElfShoff = 32;         // u32
inline constexpr std::size_t kElfShentsize = 46;     // u16
inline constexpr std::size_t kElfShnum = 48;         // u16
inline constexpr std::size_t kElfSectionHeaderSize = 40;
inline constexpr std::size_t kElfShType = 4;
inline constexpr std::size_t kElfShOffset = 16;
inline constexpr std::size_t kElfShSize = 20;
inline constexpr std::size_t kElfShLink = 24;
inline constexpr std::uint32_t kShtSymtab = 2;
inline constexpr std::size_t kElfSymbolSize = 16;
inline constexpr std::size_t kElfStName = 0;          // u32
inline constexpr std::size_t kElfStInfo = 12;         // u8
inline constexpr std::size_t kElfStShndx = 14;        // u16
inline constexpr std::uint8_t kElfBindMask = 0xF0;
inline constexpr std::uint8_t kElfBindGlobal = 0x10;

// DRI: the 0x601A program header and 14-byte symbol records.
inline constexpr std::uint16_t kDriMagic = 0x601A;
inline constexpr std::size_t kDriHeaderSize = 28;
inline constexpr std::size_t kDriText = 2;           // u32
inline constexpr std::size_t kDriData = 6;           // u32
inline constexpr std::size_t kDriSymbols = 14;       // u32, bytes
inline constexpr std::size_t kDriSymbolSize = 14;
inline constexpr std::size_t kDriNameSize = 8;
inline constexpr std::size_t kDriType = 8;           // u16 inside a record
inline constexpr std::uint16_t kDriExternal = 0x0800;
// A symbol whose name goes on in the records after it.
inline constexpr std::uint16_t kDriLongName = 0x0048;

// a.out OMAGIC.
inline constexpr std::uint16_t kAoutMagic = 0x0107;  // bytes 2 and 3
inline constexpr std::size_t kAoutHeaderSize = 32;
inline constexpr std::size_t kAoutText = 4;
inline constexpr std::size_t kAoutData = 8;
inline constexpr std::size_t kAoutSyms = 16;
inline constexpr std::size_t kAoutTextRelocs = 24;
inline constexpr std::size_t kAoutDataRelocs = 28;
inline constexpr std::size_t kAoutSymbolSize = 12;
inline constexpr std::size_t kAoutStrx = 0;          // u32 inside a record
inline constexpr std::size_t kAoutType = 4;          // u8 inside a record
// Text, data or bss.
inline constexpr std::uint8_t kAoutSectionBits = 0x0C;

}  // namespace vq::ar::layout
