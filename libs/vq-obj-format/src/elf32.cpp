/*
 * Converts ELF32 file headers, section headers, symbols and RELA entries between big-endian bytes
 * and plain structs. A decoder returns nullopt for input shorter than its record and otherwise
 * accepts any values, so checking the ident, type or machine is left to the caller. The encoders
 * write every field as given; only the RELA encoder can refuse.
 */
#include "vq/objfmt/elf32.hpp"

#include <algorithm>

#include "field_codec.hpp"

namespace vq::objfmt {

std::optional<ElfHeader> decode_elf_header(Bytes f) {
  if (f.size() < kElfHeaderSize) return std::nullopt;
  ElfHeader h;
  // The ident bytes are copied as they are, and the fields after them are read big-endian whatever
  // byte order the ident states.
  std::copy_n(f.begin(), kElfIdentSize, h.ident.begin());
  h.type = be16_in(f, 16);
  h.machine = be16_in(f, 18);
  h.version = be32_in(f, 20);
  h.entry = be32_in(f, 24);
  h.phoff = be32_in(f, 28);
  h.shoff = be32_in(f, 32);
  h.flags = be32_in(f, 36);
  h.ehsize = be16_in(f, 40);
  h.phentsize = be16_in(f, 42);
  h.phnum = be16_in(f, 44);
  h.shentsize = be16_in(f, 46);
  h.shnum = be16_in(f, 48);
  h.shstrndx = be16_in(f, 50);
  return h;
}

std::array<std::uint8_t, kElfHeaderSize> encode_elf_header(const ElfHeader& h) {
  std::array<std::uint8_t, kElfHeaderSize> out{};
  std::ranges::copy(h.ident, out.begin());
  store_be16(out, 16, h.type);
  store_be16(out, 18, h.machine);
  store_be32(out, 20, h.version);
  store_be32(out, 24, h.entry);
  store_be32(out, 28, h.phoff);
  store_be32(out, 32, h.shoff);
  store_be32(out, 36, h.flags);
  store_be16(out, 40, h.ehsize);
  store_be16(out, 42, h.phentsize);
  store_be16(out, 44, h.phnum);
  store_be16(out, 46, h.shentsize);
  store_be16(out, 48, h.shnum);
  store_be16(out, 50, h.shstrndx);
  return out;
}

std::optional<ElfSectionHeader> decode_elf_section_header(Bytes r) {
  if (r.size() < kElfSectionHeaderSize) return std::nullopt;
  // The values are matched to members by position, so the declaration order of ElfSectionHeader
  // must stay the order of the fields in the file.
  return ElfSectionHeader{be32_in(r, 0),  be32_in(r, 4),  be32_in(r, 8),  be32_in(r, 12), be32_in(r, 16),
                          be32_in(r, 20), be32_in(r, 24), be32_in(r, 28), be32_in(r, 32), be32_in(r, 36)};
}

std::array<std::uint8_t, kElfSectionHeaderSize> encode_elf_section_header(const ElfSectionHeader& h) {
  std::array<std::uint8_t, kElfSectionHeaderSize> out{};
  // This list must keep the file order too, because the index alone sets the offset: name goes to
  // 0, entsize, the tenth, to 36.
  const std::uint32_t fields[] = {h.name,   h.type, h.flags, h.addr,      h.offset,
                                  h.size,   h.link, h.info,  h.addralign, h.entsize};
  for (std::size_t i = 0; i < std::size(fields); ++i) store_be32(out, 4 * i, fields[i]);
  return out;
}

std::optional<ElfSymbol> decode_elf_symbol(Bytes r) {
  if (r.size() < kElfSymbolSize) return std::nullopt;
  return ElfSymbol{.name = be32_in(r, 0),
                   .value = be32_in(r, 4),
                   .size = be32_in(r, 8),
                   .info = r[12],
                   .other = r[13],
                   .shndx = be16_in(r, 14)};
}

std::array<std::uint8_t, kElfSymbolSize> encode_elf_symbol(const ElfSymbol& s) {
  std::array<std::uint8_t, kElfSymbolSize> out{};
  store_be32(out, 0, s.name);
  store_be32(out, 4, s.value);
  store_be32(out, 8, s.size);
  out[12] = s.info;
  out[13] = s.other;
  store_be16(out, 14, s.shndx);
  return out;
}

std::optional<ElfRela> decode_elf_rela(Bytes r) {
  if (r.size() < kElfRelaSize) return std::nullopt;
  // The info long packs a 24-bit symbol index above an 8-bit type: 0x00000301 is symbol 3, type 1.
  const std::uint32_t info = be32_in(r, 4);
  return ElfRela{.offset = be32_in(r, 0),
                 .symbol = info >> 8,
                 .type = static_cast<std::uint8_t>(info),
                 .addend = static_cast<std::int32_t>(be32_in(r, 8))};
}

std::optional<std::array<std::uint8_t, kElfRelaSize>> encode_elf_rela(const ElfRela& rela) {
  // An index over 24 bits would lose its top byte in the shift below and name another symbol.
  if (rela.symbol > 0x00FFFFFFu) return std::nullopt;
  std::array<std::uint8_t, kElfRelaSize> out{};
  store_be32(out, 0, rela.offset);
  store_be32(out, 4, (rela.symbol << 8) | rela.type);
  // The addend is stored as its two's complement bits, so -4 becomes 0xFFFFFFFC, and the cast in
  // the decoder turns it back.
  store_be32(out, 8, static_cast<std::uint32_t>(rela.addend));
  return out;
}

}  // namespace vq::objfmt
