// The streams that interleave bit bytes with whole bytes (Delta, Doynamite,
// FTLP, NRV): a bit byte is taken from the stream, or opened in the output,
// only when a bit is needed, so the bytes read or written in between follow
// it. Their numbers are gamma codes: each bit below the leading 1 after a 1,
// and a 0 to end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "packers/codec_support.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

class InterleavedBitReader {
 public:
  // A gamma number stops growing at `gamma_ceiling`: chosen past any length
  // or distance the family's output can hold, so the check that follows still
  // sees it for what it is and no long run of bits wraps it round.
  InterleavedBitReader(ByteSpan stream, std::uint64_t gamma_ceiling) : s_(stream), ceiling_(gamma_ceiling) {}

  bool bit(unsigned& b) {
    if (left_ == 0) {
      if (pos_ == s_.size()) return false;
      cur_ = s_[pos_++];
      left_ = 8;
    }
    --left_;
    b = cur_ >> left_ & 1u;
    return true;
  }
  bool byte(std::uint8_t& b) {
    if (pos_ == s_.size()) return false;
    b = s_[pos_++];
    return true;
  }
  bool gamma(std::uint64_t& v) {
    v = 1;
    for (;;) {
      unsigned more = 0;
      if (!bit(more)) return false;
      if (more == 0) return true;
      unsigned d = 0;
      if (!bit(d)) return false;
      v = std::min(2 * v + d, ceiling_);
    }
  }
  std::uint64_t pos() const { return pos_; }
  std::uint64_t size() const { return s_.size(); }
  // A stream runs out only once every byte is consumed: at its length.
  std::unexpected<PackError> bits_ran_out() const { return corrupt(s_.size(), "unexpected EOF in bitstream"); }
  std::unexpected<PackError> bytes_ran_out() const { return corrupt(s_.size(), "unexpected EOF in bytestream"); }

 private:
  ByteSpan s_;
  std::uint64_t ceiling_;
  std::uint64_t pos_ = 0;
  std::uint8_t cur_ = 0;
  unsigned left_ = 0;
};

class InterleavedBitWriter {
 public:
  InterleavedBitWriter() = default;
  explicit InterleavedBitWriter(std::size_t capacity) { out_.reserve(capacity); }
  void bit(unsigned b) {
    if (mask_ == 0) {
      at_ = out_.size();
      out_.push_back(0);
      mask_ = 0x80;
    }
    if (b != 0) out_[at_] = static_cast<std::uint8_t>(out_[at_] | mask_);
    mask_ >>= 1;
  }
  void byte(std::uint8_t b) { out_.push_back(b); }
  void gamma(std::uint64_t v) {
    for (int i = static_cast<int>(std::bit_width(v)) - 2; i >= 0; --i) {
      bit(1);
      bit(static_cast<unsigned>(v >> i & 1u));
    }
    bit(0);
  }
  ByteVec& bytes() { return out_; }
  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned mask_ = 0;
};

// A match read by a family's `read_match`(reader): its length less one and
// its distance, or the error of a stream that ran out.
struct InterleavedMatch {
  std::uint64_t length = 0;
  std::uint64_t distance = 0;
};

// A match that reaches back before the output, at the reader's position.
std::unexpected<PackError> invalid_match_offset(std::uint64_t at, std::uint64_t distance, std::uint64_t written);

// The decoder of these streams: after a 0 bit a literal byte, after a 1 a
// match as the family codes it.
template <class ReadMatch>
PackResult<ByteVec> depack_interleaved_stream(ByteSpan stream, std::uint64_t unpacked_len, std::uint64_t limit,
                                              std::uint64_t gamma_ceiling, ReadMatch read_match) {
  if (unpacked_len > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked_len, limit}));
  if (unpacked_len == 0) return ByteVec{};
  InterleavedBitReader r(stream, gamma_ceiling);
  ByteVec out(unpacked_len);
  std::uint8_t* const o = out.data();
  std::uint64_t w = 0;
  while (w < unpacked_len) {
    unsigned flag = 0;
    if (!r.bit(flag)) return r.bits_ran_out();
    if (flag == 0) {
      if (!r.byte(o[w])) return r.bytes_ran_out();
      ++w;
      continue;
    }
    const PackResult<InterleavedMatch> m = read_match(r);
    if (!m) return std::unexpected(m.error());
    if (m->distance > w) return invalid_match_offset(r.pos(), m->distance, w);
    // Byte by byte: a distance below the length repeats its pattern.
    const std::uint64_t n = std::min(m->length + 1, unpacked_len - w);
    for (std::uint64_t i = 0; i < n; ++i, ++w) o[w] = o[w - m->distance];
  }
  return out;
}

// The stream Delta and FTLP share: a match is the gamma of its length less
// one and the gamma of its distance.
PackResult<ByteVec> depack_gamma_pair_stream(ByteSpan stream, std::uint64_t unpacked_len, std::uint64_t limit,
                                             std::uint64_t gamma_ceiling);

}  // namespace vq::pack
