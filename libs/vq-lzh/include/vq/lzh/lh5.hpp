// The static-Huffman block methods "-lh4-" to "-lh7-" of LHA.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/lzh/bit_input.hpp"
#include "vq/lzh/error.hpp"

namespace vq::lzh {

struct Lh5Params {
  unsigned dictionary_bits;  // carried for the record; back-references may reach the whole output
  unsigned position_codes;   // np
  unsigned position_count_bits;  // pbit
};

// The code lengths of one table as the stream gives them, or the one symbol
// that every code of the table stands for.
struct Lh5Lengths {
  std::optional<std::uint16_t> constant;
  std::vector<std::uint8_t> lengths;
};

// A canonical code, decoded one bit at a time: codes of each length form one
// range, in symbol order within the length.
struct Lh5Code {
  std::array<std::uint32_t, 17> first{};   // first code of each length
  std::array<std::uint32_t, 17> count{};   // symbols of each length
  std::array<std::uint32_t, 17> offset{};  // index into `symbols` of each length's first symbol
  std::vector<std::uint16_t> symbols;      // sorted by length, then by symbol
};

LzhResult<std::vector<std::uint8_t>> decode_lh5_method(std::span<const std::uint8_t> data,
                                                      std::uint64_t unpacked_size,
                                                      std::string_view method);
LzhResult<std::vector<std::uint8_t>> decode_lh5(std::span<const std::uint8_t> data,
                                               std::uint64_t unpacked_size, const Lh5Params& params);
LzhResult<Lh5Lengths> read_lh5_lengths(MsbBitInput& in, unsigned max_entries, unsigned count_bits,
                                      bool zero_run);
LzhResult<Lh5Code> build_lh5_code(std::span<const std::uint8_t> lengths);
std::uint32_t read_lh5_bits(MsbBitInput& in, unsigned n);

}  // namespace vq::lzh
