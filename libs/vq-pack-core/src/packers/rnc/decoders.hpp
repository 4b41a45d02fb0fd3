// The bit readers of the two RNC methods and the pieces of their decoders
// that read codes: method 1's Huffman tables and numbers, method 2's bits
// and distance codes.
#pragma once

#include <array>
#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Method 1 reads 16-bit little-endian words, least significant bit first.
// The low 16 bits of `buffer` are always the next 16 bits of the stream;
// `position` is the byte offset of the word after the current one, which
// is also where raw bytes are read.
struct RncM1BitReader {
  ByteSpan payload;
  std::uint32_t buffer = 0;
  std::uint32_t count = 0;  // bits left in the current word, 0 to 16
  std::uint64_t position = 0;
};

// The reader after the first two bits of the stream; CorruptInput {0}
// when the payload holds fewer than 2 bytes.
PackResult<RncM1BitReader> rnc_m1_reader_start(ByteSpan payload);
// `n` bits (at most 16), the first taken as bit 0.
std::uint32_t rnc_m1_take_bits(RncM1BitReader& reader, unsigned n);

struct RncM1HuffmanEntry {
  std::uint16_t mask = 0;
  std::uint16_t code = 0;  // bit-reversed, to compare with the buffer's low bits
  std::uint8_t length = 0;  // 0: the symbol is absent
};

struct RncM1HuffmanTable {
  std::array<RncM1HuffmanEntry, 16> entries{};
  std::uint8_t count = 0;  // entries read; 0 decodes every number as 0
};

PackResult<RncM1HuffmanTable> read_rnc_m1_huffman_table(RncM1BitReader& reader);
PackResult<std::uint32_t> decode_rnc_m1_symbol(RncM1BitReader& reader, const RncM1HuffmanTable& table);

// Method 2 takes its bits from the top of one byte at a time; the bytes
// between them are read at `position` without disturbing those bits.
struct RncM2BitReader {
  ByteSpan payload;
  std::uint8_t bits = 0;
  std::uint8_t left = 0;  // bits left in `bits`, 0 to 8
  std::uint64_t position = 0;
};

PackResult<std::uint32_t> read_rnc_m2_bit(RncM2BitReader& reader);
PackResult<std::uint8_t> read_rnc_m2_byte(RncM2BitReader& reader);
// The distance code's value: distance − 1, 0 to 4095.
PackResult<std::uint32_t> read_rnc_m2_offset(RncM2BitReader& reader);

}  // namespace vq::pack
