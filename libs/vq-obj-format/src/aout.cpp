/*
 * Converts the a.out header, symbol and relocation entry between big-endian bytes and plain
 * structs, with each encoder storing at the offsets its decoder reads. A decoder returns nullopt
 * when the input is shorter than its record and ignores bytes past it. Field values pass through
 * unjudged, the magic included, and only the relocation encoder can refuse its input.
 */
#include "vq/objfmt/aout.hpp"

#include "field_codec.hpp"

namespace vq::objfmt {

std::optional<AoutHeader> decode_aout_header(Bytes file) {
  // The reads below give 0 when they run short, so without this check a cut header would look like
  // one with zero sizes.
  if (file.size() < kAoutHeaderSize) return std::nullopt;
  return AoutHeader{.machine = be16_in(file, 0),
                    .magic = be16_in(file, 2),
                    .text_size = be32_in(file, 4),
                    .data_size = be32_in(file, 8),
                    .bss_size = be32_in(file, 12),
                    .symbol_size = be32_in(file, 16),
                    .entry = be32_in(file, 20),
                    .text_reloc_size = be32_in(file, 24),
                    .data_reloc_size = be32_in(file, 28)};
}

std::array<std::uint8_t, kAoutHeaderSize> encode_aout_header(const AoutHeader& h) {
  std::array<std::uint8_t, kAoutHeaderSize> out{};
  store_be16(out, 0, h.machine);
  store_be16(out, 2, h.magic);
  store_be32(out, 4, h.text_size);
  store_be32(out, 8, h.data_size);
  store_be32(out, 12, h.bss_size);
  store_be32(out, 16, h.symbol_size);
  store_be32(out, 20, h.entry);
  store_be32(out, 24, h.text_reloc_size);
  store_be32(out, 28, h.data_reloc_size);
  return out;
}

std::optional<AoutSymbol> decode_aout_symbol(Bytes r) {
  if (r.size() < kAoutSymbolSize) return std::nullopt;
  return AoutSymbol{
      .name_offset = be32_in(r, 0), .type = r[4], .other = r[5], .desc = be16_in(r, 6), .value = be32_in(r, 8)};
}

std::array<std::uint8_t, kAoutSymbolSize> encode_aout_symbol(const AoutSymbol& s) {
  std::array<std::uint8_t, kAoutSymbolSize> out{};
  store_be32(out, 0, s.name_offset);
  out[4] = s.type;
  out[5] = s.other;
  store_be16(out, 6, s.desc);
  store_be32(out, 8, s.value);
  return out;
}

std::optional<AoutReloc> decode_aout_reloc(Bytes r) {
  if (r.size() < kAoutRelocSize) return std::nullopt;
  // The second long holds the symbol number in its upper 24 bits and the flags in the low 8:
  // 0x00000540 gives symbol 5 and flags 0x40.
  const std::uint32_t info = be32_in(r, 4);
  return AoutReloc{.address = be32_in(r, 0), .symbol_number = info >> 8, .flags = static_cast<std::uint8_t>(info)};
}

std::optional<std::array<std::uint8_t, kAoutRelocSize>> encode_aout_reloc(const AoutReloc& reloc) {
  // The shift by 8 drops the number's top byte, so a number above the limit is refused.
  if (reloc.symbol_number > kAoutMostSymbolNumber) return std::nullopt;
  std::array<std::uint8_t, kAoutRelocSize> out{};
  store_be32(out, 0, reloc.address);
  store_be32(out, 4, (reloc.symbol_number << 8) | reloc.flags);
  return out;
}

}  // namespace vq::objfmt
