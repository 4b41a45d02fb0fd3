// L-Packer: a 12-byte container ("LPAK" or "LPAC", unpacked length, stream
// length, all big-endian) around a raw DEFLATE stream, no zlib or gzip
// wrapper and no checksum; bare, or as the data segment of a packed program.
// The inflater reads the stream bit by bit and walks each Huffman code one
// bit at a time; the encoder writes the whole input as one final block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/decoder_output.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// The decoding form of one canonical Huffman code: how many symbols have
// each code length 1 to 15 (entry 0 stays 0), and the coded symbols in
// order of (length, symbol).
struct LpackerHuffmanTable {
  std::array<std::uint16_t, 16> count{};
  std::vector<std::uint16_t> symbols;
};

// The stream as the inflater reads it: bytes are loaded one at a time, only
// when a bit is needed, and give their bits from the lowest up. Positions
// count from the first stream byte.
class LpackerBitReader {
 public:
  explicit LpackerBitReader(ByteSpan stream) : stream_(stream) {}

  // One bit; false when the stream has run out.
  bool bit(unsigned& out) {
    if (held_ == 0) {
      if (pos_ >= stream_.size()) return false;
      buffer_ = stream_[pos_++];
      held_ = 8;
    }
    out = buffer_ & 1u;
    buffer_ >>= 1;
    --held_;
    return true;
  }
  // `n` bits (n <= 16), the first read as the lowest.
  PackResult<std::uint32_t> bits(unsigned n);
  // Drops the rest of the byte being read.
  void align() {
    held_ = 0;
    buffer_ = 0;
  }
  // The position of the next byte not yet loaded.
  std::uint64_t position() const { return pos_; }
  ByteSpan stream() const { return stream_; }
  void skip_bytes(std::uint64_t n) { pos_ += n; }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 0;
  std::uint32_t buffer_ = 0;
  unsigned held_ = 0;
};

// Counts and symbols of a code given as one length per symbol; a length
// above 15 is refused. Neither completeness nor over-subscription is
// tested: strings the code does not reach fail when they are decoded.
PackResult<LpackerHuffmanTable> build_lpacker_huffman_table(std::span<const std::uint8_t> lengths);

// One symbol, one bit at a time from the code's top bit.
PackResult<std::uint16_t> decode_lpacker_symbol(LpackerBitReader& reader, const LpackerHuffmanTable& table);

// The coded body of one block, through its end-of-block symbol.
PackResult<void> decode_lpacker_block(LpackerBitReader& reader, DecoderOutput& out,
                                      const LpackerHuffmanTable& literal_length, const LpackerHuffmanTable& distance);

// The stream's bytes, which must come to exactly `declared` bytes. A
// declared length above `limit` is refused before anything is reserved.
PackResult<ByteVec> depack_lpacker(ByteSpan stream, std::uint64_t declared, std::uint64_t limit = kDefaultDepackLimit);

// A whole container: its header, then its stream to the end of the input.
PackResult<ByteVec> depack_lpacker_container(ByteSpan container, std::uint64_t limit = kDefaultDepackLimit);

// Packing.

// The container of `input`: one final dynamic block (one empty fixed
// block for an empty input), greedy over two-byte hash chains whose walk
// the level bounds (1 to 5: 16 to 256 candidates; any other level 512).
PackResult<ByteVec> pack_lpacker(ByteSpan input, std::uint8_t level);

// Code lengths of at most `limit` bits for the first `symbols` counts:
// a Huffman tree, or package-merge when the tree is deeper than the limit.
std::vector<std::uint8_t> lpacker_code_lengths(std::span<const std::uint32_t> frequencies, std::size_t symbols,
                                               unsigned limit);

struct LpackerCode {
  std::uint16_t bits = 0;  // reversed, so that writing it lowest bit first sends
                           // its top bit first
  std::uint8_t length = 0;
  friend bool operator==(const LpackerCode&, const LpackerCode&) = default;
};
std::vector<LpackerCode> lpacker_canonical_codes(std::span<const std::uint8_t> lengths);

struct LpackerSymbolCode {
  std::uint16_t symbol = 0;
  std::uint16_t extra = 0;
  std::uint8_t extra_bits = 0;
  friend bool operator==(const LpackerSymbolCode&, const LpackerSymbolCode&) = default;
};
// Length 3 to 258: symbol 257 to 285.
LpackerSymbolCode lpacker_length_code(unsigned length);
// Distance 1 to 32768: symbol 0 to 29.
LpackerSymbolCode lpacker_distance_code(unsigned distance);

void write_lpacker_header(std::span<const std::uint8_t, 4> magic, std::uint32_t unpacked_len, std::uint32_t stream_len,
                          ByteVec& out);

// The family.

std::vector<DetectHit> detect_lpacker(ByteSpan input);

// A program of at least 28 bytes, 60 1A, whose data segment (at least 12
// bytes, inside the file) begins with either magic.
bool is_lpacker_prg(ByteSpan input);

// The program form first, then the bare container.
PackResult<PackMetadata> identify_lpacker(ByteSpan input);
PackResult<PackMetadata> identify_lpacker_prg(ByteSpan input);

// The program's container, its stream taken to the end of the data segment.
PackResult<ByteVec> depack_lpacker_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

// The self-extracting program of a GEMDOS executable.
PackResult<ByteVec> pack_lpacker_prg(ByteSpan program, std::uint8_t level);

// The 1184-byte stub program: a header that is zero but for 60 1A, the
// inflater, and its two parameter longwords (file offsets 1176 and 1180,
// zero here).
PackResult<ByteVec> lpacker_prg_stub();

}  // namespace vq::pack
