#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/fastcrunch/fastcrunch_codec.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/header_frames.hpp"

namespace vq::pack {
namespace fastcrunch {
namespace {

// Big-endian 16-bit words, each read from its most significant bit. A word
// is loaded only when a bit of it is needed, so a trailing odd byte is never
// read and the bytes consumed are whole words.
class WordReader {
 public:
  explicit WordReader(ByteSpan stream) : stream_(stream) {}

  // The next `n` bits (at most 16) as a number, the first one highest; false
  // when a word is needed and fewer than two bytes remain.
  bool take(unsigned n, std::uint32_t& v) {
    v = 0;
    while (n > 0) {
      if (left_ == 0) {
        if (stream_.size() - next_ < 2) return false;
        word_ = be16_at(stream_, next_);
        next_ += 2;
        left_ = 16;
      }
      const unsigned k = std::min(n, left_);
      left_ -= k;
      n -= k;
      v = v << k | (std::uint32_t{word_} >> left_ & ((1u << k) - 1));
    }
    return true;
  }

  std::uint64_t consumed() const { return next_; }

 private:
  ByteSpan stream_;
  std::uint64_t next_ = 0;
  std::uint16_t word_ = 0;
  unsigned left_ = 0;
};

// The field widths of a match class, its shortest length and the fault of
// a distance that reaches before the output.
struct MatchCode {
  unsigned length_bits;
  std::uint32_t min_length;
  unsigned distance_bits;
  const char* fault;
};

constexpr MatchCode kMatch{2, 2, 8, "match offset exceeds output buffer"};
constexpr MatchCode kLongMatch{4, 3, 12, "long match offset exceeds output buffer"};
constexpr MatchCode kArbitraryMatch{8, 5, 13, "arbitrary match offset exceeds output buffer"};

}  // namespace
}  // namespace fastcrunch

// The declared length is held to the limit before anything is reserved (the
// default limit when none is given), and a limit below it is an error, not
// a shorter output. The stream then runs until the declared length is made:
// it cannot end short of it without running out of words, which is an
// error, so a success is always the whole output.
PackResult<ByteVec> depack_fastcrunch(ByteSpan input, std::optional<std::uint64_t> limit) {
  using namespace fastcrunch;
  if (input.size() < kHeaderLen)
    return std::unexpected(PackError(pack_errors::HeaderTooShort{kHeaderLen, input.size()}));
  if (!has_magic(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint64_t target = be32_at(input, 6);
  if (target == 0) return ByteVec{};
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (target > bound) return std::unexpected(PackError(pack_errors::OutputTooLarge{target, bound}));
  auto made = decoder_output_new(target, target);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput out = std::move(*made);
  const std::uint8_t run = input[14];
  WordReader in(input.subspan(kHeaderLen));
  const auto truncated = [&in] { return corrupt(in.consumed(), "truncated input bitstream"); };
  const auto push = [&out](std::uint8_t b) { return decoder_output_push(out, b); };
  std::uint32_t v = 0;
  while (out.size() < target) {
    // The code: up to four 1 bits and a 0, or five 1 bits.
    unsigned ones = 0;
    for (; ones < 5; ++ones) {
      if (!in.take(1, v)) return truncated();
      if (v == 0) break;
    }
    if (ones == 0 || ones == 5) {
      if (!in.take(8, v)) return truncated();
      if (auto ok = push(static_cast<std::uint8_t>(v)); !ok) return std::unexpected(ok.error());
      continue;
    }
    if (ones == 3) {
      if (!in.take(6, v)) return truncated();
      const std::uint64_t n = std::min<std::uint64_t>(v + 2, target - out.size());
      for (std::uint64_t i = 0; i < n; ++i) {
        if (auto ok = push(run); !ok) return std::unexpected(ok.error());
      }
      continue;
    }
    const MatchCode& code = ones == 1 ? kMatch : ones == 2 ? kLongMatch : kArbitraryMatch;
    if (!in.take(code.length_bits, v)) return truncated();
    const std::uint32_t length = v + code.min_length;
    if (!in.take(code.distance_bits, v)) return truncated();
    const std::uint64_t distance = std::uint64_t{v} + 1;
    if (distance > out.size()) return corrupt(in.consumed(), code.fault);
    // Byte by byte: a distance below the length repeats what it writes.
    const std::uint64_t n = std::min<std::uint64_t>(length, target - out.size());
    for (std::uint64_t i = 0; i < n; ++i) {
      if (auto ok = push(out.bytes()[out.size() - distance]); !ok) return std::unexpected(ok.error());
    }
  }
  return out.take();
}

PackResult<ByteVec> depack_fastcrunch_unbounded(ByteSpan input) {
  return depack_fastcrunch(input, kDefaultDepackLimit);
}

}  // namespace vq::pack
