// Most-significant-bit-first reading of an LHA bit stream. The LHA decoders
// treat the bytes past the end as zero bits; the position still advances, so
// that a caller can tell afterwards how far past the end a stream was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vq::lzh {

class MsbBitInput {
 public:
  explicit MsbBitInput(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint32_t bit() {
    const std::uint64_t byte = pos_ >> 3;
    std::uint32_t b = 0;
    if (byte < data_.size()) b = (data_[byte] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return b;
  }

  // The next n bits (n at most 32) as a number, first bit highest.
  std::uint32_t bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }

  std::uint64_t position() const { return pos_; }
  std::uint64_t size_in_bits() const { return std::uint64_t{data_.size()} * 8; }
  bool exhausted() const { return pos_ >= size_in_bits(); }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
};

}  // namespace vq::lzh
