// What the stream codecs share: the failures of a damaged stream and of a
// pack, the early return of a step that failed, and the bit readers and
// writer of the streams that fill each byte from its top bit down.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

inline std::unexpected<PackError> corrupt(std::uint64_t offset, std::string_view detail) {
  return std::unexpected(PackError(pack_errors::CorruptInput{offset, std::string(detail)}));
}

inline std::unexpected<PackError> pack_failed(std::string_view detail) {
  return std::unexpected(PackError(pack_errors::PackFailed{std::string(detail)}));
}

// `n` bits from a reader's `bit()`, the first one read as the highest.
template <class Reader>
PackResult<std::uint32_t> read_bits_msb_first(Reader& reader, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    auto b = reader.bit();
    if (!b) return std::unexpected(b.error());
    v = (v << 1) | *b;
  }
  return v;
}

// Bits from each byte's top down. A bit needed past the stream's end is
// CorruptInput at the stream's length with the family's own text.
class MsbBitReader {
 public:
  MsbBitReader(std::span<const std::uint8_t> stream, std::string_view end_text)
      : stream_(stream), end_text_(end_text) {}
  PackResult<std::uint32_t> bit() {
    if (pos_ >= stream_.size() * 8) return corrupt(stream_.size(), end_text_);
    const std::uint32_t b = stream_[pos_ / 8] >> (7 - pos_ % 8) & 1u;
    ++pos_;
    return b;
  }
  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }
  // Bytes of which at least one bit has been read.
  std::uint64_t bytes_read() const { return (pos_ + 7) / 8; }

 private:
  std::span<const std::uint8_t> stream_;
  std::string_view end_text_;
  std::uint64_t pos_ = 0;
};

// Fields of up to 24 bits from each byte's top down, a byte fetched only
// when a bit of it is needed.
class MsbFieldReader {
 public:
  explicit MsbFieldReader(std::span<const std::uint8_t> stream) : stream_(stream) {}

  // The next `n` bits as a number, or false when the stream ends first.
  bool take(unsigned n, std::uint32_t& v) {
    while (have_ < n) {
      if (next_ == stream_.size()) return false;
      acc_ = acc_ << 8 | stream_[next_++];
      have_ += 8;
    }
    have_ -= n;
    v = static_cast<std::uint32_t>(acc_ >> have_) & ((1u << n) - 1);
    return true;
  }
  // Bytes fetched so far: the first one not yet touched.
  std::uint64_t fetched() const { return next_; }
  // Bytes of which at least one bit has been read.
  std::uint64_t consumed() const { return next_ - have_ / 8; }

 private:
  std::span<const std::uint8_t> stream_;
  std::uint64_t next_ = 0;
  std::uint64_t acc_ = 0;
  unsigned have_ = 0;
};

// The writer's side: fields of up to 32 bits, highest bit first, each byte
// filled from its top; the last byte is padded with zero bits.
class MsbBitWriter {
 public:
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      cur_ = static_cast<std::uint8_t>(cur_ << 1 | (v >> i & 1));
      if (++used_ == 8) {
        out_.push_back(cur_);
        cur_ = 0;
        used_ = 0;
      }
    }
  }
  std::vector<std::uint8_t> finish() {
    if (used_ > 0) out_.push_back(static_cast<std::uint8_t>(cur_ << (8 - used_)));
    used_ = 0;
    cur_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint8_t cur_ = 0;
  unsigned used_ = 0;
};

}  // namespace vq::pack

// Binds `var` to the value of `expr`, or returns its error.
#define VQ_PACK_TRY(var, expr)                           \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  const auto var = *var##_r
