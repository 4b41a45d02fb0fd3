// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper) into bytes.
//
// Every entry point takes an output limit: a stream may expand about 1032:1,
// so an unbounded decoder would let a few megabytes of input claim gigabytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vq/zip/error.hpp"

namespace vq::zip {

// One canonical Huffman code: how many codes each length 1..15 has, and the
// symbols sorted by code length and then by value. counts[0] counts the
// symbols that have no code.
//
// `fast` is a shortcut over the same code: indexed by the next kFastBits
// input bits (first bit lowest), it holds the symbol and length of the code
// those bits start with when that code has at most kFastBits bits, else 0.
// Decoding through it gives the same symbol after the same bits as reading
// bit by bit; longer codes, and the last bits of the input, go bit by bit.
struct HuffmanTable {
  static constexpr std::size_t kMaxSymbols = 288;
  static constexpr unsigned kFastBits = 9;
  std::array<std::uint16_t, 16> counts{};
  std::array<std::uint16_t, kMaxSymbols> symbols{};
  std::array<std::uint16_t, std::size_t{1} << kFastBits> fast{};  // symbol | length << 9
};

// The code for `lengths[s]` bits per symbol s (0 = no code). A length above
// 15, more than kMaxSymbols lengths, or an over-subscribed set is
// DeflateBadHuffmanCode; an empty or incomplete set is accepted.
std::expected<HuffmanTable, ZipError> build_huffman_table(std::span<const std::uint8_t> lengths);

// Appends the decoded stream to `out`. At most `limit` bytes are appended
// (OutputLimitExceeded carrying `limit` otherwise); bytes already in `out` do
// not count against it but back-references may reach into them. Input after
// the final block is ignored. On failure the bytes appended so far stay in
// `out`.
std::expected<void, ZipError> inflate_into(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out,
                                           std::uint64_t limit);

// The decoded stream as a new vector, at most `limit` bytes; no partial
// output on failure.
std::expected<std::vector<std::uint8_t>, ZipError> inflate(std::span<const std::uint8_t> input, std::uint64_t limit);

}  // namespace vq::zip
