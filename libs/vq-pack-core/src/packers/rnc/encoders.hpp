// The writing side of the two RNC methods: method 1's bit writer and
// Huffman tables, method 2's bit writer, and the program form around a
// given loader.
#pragma once

#include <array>
#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Method 1 fills 16-bit words from bit 0 and writes them little-endian;
// literal bytes go right behind the word being filled. The three counters
// measure the in-place margin (`leeway`): how far the input covered runs
// ahead of the payload written.
struct RncM1BitWriter {
  ByteVec payload;
  std::uint16_t accumulator = 0;
  unsigned count = 0;
  ByteVec held;  // literal bytes waiting for the word being filled
  std::uint32_t covered = 0;
  std::uint32_t lead = 0;
};

void write_rnc_m1_bits(RncM1BitWriter& w, std::uint32_t value, unsigned n);
void write_rnc_m1_literal(RncM1BitWriter& w, std::uint8_t byte);
void flush_rnc_m1_bits(RncM1BitWriter& w);

struct RncM1TableEntry {
  std::uint32_t frequency = 0;
  std::uint32_t code = 0;  // bit-reversed canonical code
  std::uint16_t link = 0xFFFF;  // next symbol of the same group
  std::uint16_t length = 0;
};
using RncM1Table = std::array<RncM1TableEntry, 16>;

// The symbol of a number: the number itself below 2, else its bit length,
// followed by its low (symbol - 1) bits.
unsigned rnc_m1_symbol_of(std::uint32_t v);
void build_rnc_m1_huffman_table(RncM1Table& table);
void write_rnc_m1_huffman_table(RncM1BitWriter& w, const RncM1Table& table);
void write_rnc_m1_number(RncM1BitWriter& w, const RncM1Table& table, std::uint32_t v);

// Method 2 fills bytes from the top; uncoded bytes go right behind the
// byte being filled.
struct RncM2BitWriter {
  ByteVec payload;
  std::uint8_t accumulator = 0;
  unsigned count = 0;
  ByteVec held;
  std::uint32_t covered = 0;
  std::uint32_t lead = 0;
};

void write_rnc_m2_bits(RncM2BitWriter& w, std::uint32_t value, unsigned n);
// `input_byte`: a literal or run byte, which covers one byte of the input.
void write_rnc_m2_byte(RncM2BitWriter& w, std::uint8_t byte, bool input_byte);
void flush_rnc_m2_bits(RncM2BitWriter& w);

// The refusal of an input that does not shrink, else the 18-byte header
// and the payload; the leeway is what the packer measured.
PackResult<ByteVec> rnc_finish_stream(std::uint8_t method, ByteSpan input, const ByteVec& payload,
                                      std::uint32_t leeway, std::uint32_t chunks);
// `PackFailed` when the input does not fit the header's 32-bit length.
PackResult<void> rnc_check_input_size(ByteSpan input);

// The program form around `stub` (a whole loader image), with the BSS and
// length slots at the offsets of the method's loader.
PackResult<ByteVec> pack_rnc_prg_with_stub(ByteSpan input, ByteSpan stub, bool method2);
PackResult<ByteVec> rnc_prg_stub_m1();
PackResult<ByteVec> rnc_prg_stub_m2();

}  // namespace vq::pack
