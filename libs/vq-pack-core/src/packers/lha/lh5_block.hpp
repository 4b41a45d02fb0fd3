// The static-Huffman blocks of an LHA -lh5- member: the items of one block,
// the length-limited code built from their counts, and the writers of the
// three length tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "packers/codec_support.hpp"

namespace vq::pack::lha_lh5 {

inline constexpr unsigned kLlSymbols = 510;  // 256 literals, match lengths 3 to 256
inline constexpr unsigned kPSymbols = 14;    // bit lengths 0 to 13 of a position value
inline constexpr unsigned kTSymbols = 19;    // the symbols that code the LL lengths

// A literal (symbol below 256) or a match (symbol = length + 253) whose
// source lies position + 1 bytes back.
struct Lh5Item {
  std::uint16_t symbol = 0;
  std::uint16_t position = 0;
};

// A code of one alphabet; with fewer than two symbols counted there is no
// code at all, only the one symbol that every item of the table stands for.
struct Lh5CodeSet {
  std::vector<std::uint8_t> length;
  std::vector<std::uint16_t> code;
  bool single = false;
  std::uint16_t symbol = 0;
};

Lh5CodeSet lh5_make_code(std::span<const std::uint32_t> counts);
void lh5_write_length_table(MsbBitWriter& out, const Lh5CodeSet& set, unsigned count_bits, bool skip);
void lh5_put_code(MsbBitWriter& out, const Lh5CodeSet& set, unsigned symbol);
void lha_lh5_encode_block(MsbBitWriter& out, std::span<const Lh5Item> items);

}  // namespace vq::pack::lha_lh5
