// The adaptive-Huffman LZHUF method "-lh1-" and the LArc method "-lz5-".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vq/lzh/error.hpp"

namespace vq::lzh {

struct Lh1Output {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits_read = 0;
  // A match was cut short because it would have run past the unpacked size.
  bool overran = false;
};

// The plain decoder: missing input reads as zero bits, so it always delivers
// the declared size; callers that need a clean stream test the two fields.
LzhResult<Lh1Output> decode_lh1(std::span<const std::uint8_t> data, std::uint64_t unpacked_size);
// As decode_lh1, but a stream read past its end is StreamEnded and a last
// match that overran the size is OutputLimit.
LzhResult<std::vector<std::uint8_t>> decode_lh1_strict(std::span<const std::uint8_t> data,
                                                      std::uint64_t unpacked_size);
LzhResult<std::vector<std::uint8_t>> decode_lh1_data(std::span<const std::uint8_t> data,
                                                    std::uint64_t unpacked_size);

// The LZHUF stream of `data`, padded with zero bits to a whole byte; none
// when the coder would not finish within length + 62 tokens.
std::optional<std::vector<std::uint8_t>> encode_lh1(std::span<const std::uint8_t> data);

// The coding side of the stream, for coders with match finders of their own:
// each literal or match goes through the adaptive tree (and a match's
// position through the fixed code) exactly as the decoder reads it back.
class LzhufWriter {
 public:
  LzhufWriter();
  ~LzhufWriter();
  LzhufWriter(const LzhufWriter&) = delete;
  LzhufWriter& operator=(const LzhufWriter&) = delete;

  void literal(std::uint8_t byte);
  // length 3 to 60; the source lies position + 1 bytes back (0 to 4095).
  void match(unsigned length, unsigned position);
  // The stream so far, its last byte padded with zero bits.
  std::vector<std::uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

LzhResult<std::vector<std::uint8_t>> decode_lz5(std::span<const std::uint8_t> data,
                                               std::uint64_t unpacked_size);

}  // namespace vq::lzh
