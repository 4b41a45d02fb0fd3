// The output buffer every depacker writes through. It never grows past its
// limit: a stream that wants more fails `OutputTooLarge` before anything is
// allocated for it, and growth doubles (at least 64 bytes) but is capped at
// the limit, so a hostile header cannot make it reserve more than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

class DecoderOutput {
 public:
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t capacity() const { return bytes_.capacity(); }
  std::uint64_t limit() const { return limit_; }
  // Hands the bytes over; the output is empty afterwards.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  friend PackResult<DecoderOutput> decoder_output_new(std::uint64_t expected, std::uint64_t limit);
  friend PackResult<void> decoder_output_push(DecoderOutput& out, std::uint8_t byte);
  friend PackResult<void> decoder_output_extend(DecoderOutput& out, std::span<const std::uint8_t> bytes);
  friend PackResult<void> decoder_output_grow(DecoderOutput& out, std::uint64_t needed);

  std::vector<std::uint8_t> bytes_;
  std::uint64_t limit_ = 0;
};

// An empty output with exactly `expected` bytes reserved; fails
// `OutputTooLarge` when `expected` exceeds `limit`. Callers that read the
// expected length from a header test it against the limit first and pass
// the smaller of the two.
PackResult<DecoderOutput> decoder_output_new(std::uint64_t expected, std::uint64_t limit);

// Raises the capacity so that `needed` bytes fit: twice the capacity or
// `needed`, whichever is larger, at least 64, at most the limit. The caller
// has checked `needed` against the limit.
PackResult<void> decoder_output_grow(DecoderOutput& out, std::uint64_t needed);

// Appends one byte; at the limit it fails `OutputTooLarge` and the output
// stays as it was.
inline PackResult<void> decoder_output_push(DecoderOutput& out, std::uint8_t byte) {
  const std::uint64_t len = out.bytes_.size();
  if (len >= out.limit_) return std::unexpected(pack_errors::OutputTooLarge{len + 1, out.limit_});
  if (len == out.bytes_.capacity()) {
    if (auto grown = decoder_output_grow(out, len + 1); !grown) return grown;
  }
  out.bytes_.push_back(byte);
  return {};
}

// Appends all bytes or, when they would pass the limit, fails
// `OutputTooLarge` with the length they would have made and appends
// nothing. The bytes may lie inside the output itself (a copy of earlier
// output).
PackResult<void> decoder_output_extend(DecoderOutput& out, std::span<const std::uint8_t> bytes);

}  // namespace vq::pack
