#include <algorithm>
#include <limits>

#include "../codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/lsd.hpp"

namespace vq::pack {
namespace {

std::uint32_t be32(ByteSpan in, std::uint64_t pos) { return *bytes_read_be_u32(in, pos); }

// Bits from the initial bit word upwards, then each longword from the end of
// the stream towards its start, bit 0 first. The highest set bit of the
// buffer is a marker: when only the marker is left, the next longword loads.
class BackwardBits {
 public:
  BackwardBits(ByteSpan stream, std::uint32_t initial) : stream_(stream), pos_(stream.size()), buffer_(initial) {}

  PackResult<std::uint32_t> bit() {
    const std::uint32_t rest = buffer_ >> 1;
    if (rest != 0) {
      const std::uint32_t b = buffer_ & 1;
      buffer_ = rest;
      return b;
    }
    if (pos_ < 4) return corrupt(pos_, "stream underflow while refilling bit reservoir");
    pos_ -= 4;
    const std::uint32_t word = be32(stream_, pos_);
    buffer_ = (word >> 1) | 0x80000000u;
    return word & 1;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }
  // The stream bytes not yet consumed: where a failure is reported.
  std::uint64_t pos() const { return pos_; }

 private:
  ByteSpan stream_;
  std::uint64_t pos_;
  std::uint32_t buffer_;
};

// The output fills from its end: `left` counts the bytes still to produce.
struct BackwardOutput {
  ByteVec bytes;
  std::uint64_t left = 0;
};

PackResult<void> literals(BackwardBits& in, BackwardOutput& out, std::uint32_t count, std::string_view overflow) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (out.left == 0) return corrupt(in.pos(), overflow);
    VQ_PACK_TRY(byte, in.bits(8));
    out.bytes[--out.left] = static_cast<std::uint8_t>(byte);
  }
  return {};
}

PackResult<void> match(const BackwardBits& in, BackwardOutput& out, std::uint32_t length, std::uint32_t distance,
                       std::string_view zero, std::string_view overflow) {
  if (distance == 0) return corrupt(in.pos(), zero);
  const std::uint64_t size = out.bytes.size();
  for (std::uint32_t i = 0; i < length; ++i) {
    if (out.left == 0) return corrupt(in.pos(), overflow);
    if (out.left + distance > size) return corrupt(in.pos(), "lookback offset points past output buffer");
    --out.left;
    out.bytes[out.left] = out.bytes[out.left + distance];
  }
  return {};
}

PackResult<void> token(BackwardBits& in, BackwardOutput& out) {
  VQ_PACK_TRY(first, in.bit());
  VQ_PACK_TRY(second, in.bit());
  if (first == 0) {
    if (second == 0) {
      VQ_PACK_TRY(count, in.bits(3));
      return literals(in, out, count + 1, "output buffer overflow in literal run");
    }
    VQ_PACK_TRY(distance, in.bits(8));
    return match(in, out, 2, distance, "zero offset in 2-byte match", "output buffer overflow in match copy");
  }
  VQ_PACK_TRY(third, in.bit());
  if (second == 0) {
    const std::uint32_t length = third == 0 ? 3 : 4;
    VQ_PACK_TRY(distance, in.bits(third == 0 ? 9 : 10));
    return match(in, out, length, distance, "zero offset in short match", "output buffer overflow in match copy");
  }
  if (third == 0) {
    VQ_PACK_TRY(length, in.bits(8));
    VQ_PACK_TRY(distance, in.bits(12));
    return match(in, out, length + 1, distance, "zero offset in arbitrary match",
                 "output buffer overflow in arbitrary match copy");
  }
  VQ_PACK_TRY(count, in.bits(8));
  return literals(in, out, count + 9, "output buffer overflow in long literal run");
}

// The encoder's side: bits go into an accumulator whose highest set bit is a
// marker; 32 data bits make a longword. The decoder consumes the output
// backwards, so every token is written in the reverse of its reading order.
class LsdBitWriter {
 public:
  void bit(std::uint32_t b) {
    if ((acc_ & 0x80000000u) != 0) {
      const std::uint32_t word = (acc_ << 1) | b;
      words_.push_back(word);
      xor_ ^= word;
      acc_ = 1;
    } else {
      acc_ = (acc_ << 1) | b;
    }
  }
  // Least significant bit first.
  void field(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
  }
  void prefix(std::initializer_list<std::uint32_t> bits) {
    for (std::uint32_t b : bits) bit(b);
  }
  // The header of a run of 1..264 literals; it follows the run's bytes so
  // that the decoder meets it first.
  void literal_run(std::uint32_t count) {
    if (count <= 8) {
      field(count - 1, 3);
      prefix({0, 0});
    } else {
      field(count - 9, 8);
      prefix({1, 1, 1});
    }
  }

  ByteVec finish(std::uint32_t unpacked, std::uint32_t magic) const {
    ByteVec out;
    out.reserve(words_.size() * 4 + 16);
    const auto put = [&](std::uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    for (std::uint32_t w : words_) put(w);
    put(acc_);
    put(acc_ ^ xor_);
    put(unpacked);
    put(magic);
    return out;
  }

 private:
  std::uint32_t acc_ = 1;
  std::uint32_t xor_ = 0;
  std::vector<std::uint32_t> words_;
};

constexpr std::uint32_t kLongestRun = 264;
constexpr std::uint32_t kLongestMatch = 256;

// The farthest distance a match of this length may code.
std::uint64_t distance_bound(std::uint64_t length) {
  if (length == 2) return 256;
  if (length == 3) return 512;
  if (length == 4) return 1024;
  return 4096;
}

struct Match {
  std::uint64_t length = 1;
  std::uint64_t distance = 0;
};

// Every source position after `s` inside the window, nearest first; a
// candidate replaces the best when it is longer and its distance fits its
// length. A comparison that reaches the window's end leaves its last pair
// uncounted. Lengths are compared only up to one past the longest codable
// match: a longer one decides nothing more, and the cap keeps each position's
// work bounded by the window.
Match longest_match(ByteSpan d, std::uint64_t s, std::uint64_t window) {
  Match best;
  const std::uint64_t bound = std::min<std::uint64_t>(d.size(), s + window);
  for (std::uint64_t v = s + 1; v < bound; ++v) {
    if (d[v] != d[s] || v + 1 >= d.size() || d[v + 1] != d[s + 1]) continue;
    std::uint64_t k = 0;
    while (k <= kLongestMatch && d[s + k] == d[v + k] && v + k + 1 < bound) ++k;
    if (k > best.length && v - s < distance_bound(k)) best = {std::min<std::uint64_t>(k, kLongestMatch), v - s};
  }
  return best;
}

}  // namespace

PackResult<ByteVec> depack_lsd(ByteSpan item, std::optional<std::uint64_t> limit, std::uint32_t magic,
                               LsdChecksum checksum) {
  auto trailer = checksum == LsdChecksum::verified ? parse_backward_lz77_trailer(item, magic)
                                                   : read_backward_lz77_trailer(item, magic);
  if (!trailer) return std::unexpected(std::move(trailer.error()));
  const std::uint64_t unpacked = trailer->unpacked_len;
  if (limit && unpacked > *limit) return std::unexpected(pack_errors::OutputTooLarge{unpacked, *limit});
  if (unpacked == 0) return ByteVec{};
  auto reserved = decoder_output_new(unpacked, unpacked);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  BackwardOutput out{reserved->take(), unpacked};
  out.bytes.resize(static_cast<std::size_t>(unpacked));
  BackwardBits in(item.first(static_cast<std::size_t>(trailer->payload_len)), trailer->seed);
  while (out.left > 0) {
    if (auto r = token(in, out); !r) return std::unexpected(std::move(r.error()));
  }
  return std::move(out.bytes);
}

PackResult<ByteVec> pack_lsd(ByteSpan input, std::uint32_t window, std::uint32_t magic) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed("input is longer than the trailer's 32-bit length word");
  }
  LsdBitWriter w;
  std::uint32_t pending = 0;
  const auto flush = [&] {
    if (pending > 0) w.literal_run(pending);
    pending = 0;
  };
  std::uint64_t s = 0;
  while (s < input.size()) {
    const Match m = s + 2 <= input.size() ? longest_match(input, s, window) : Match{};
    if (m.length < 2) {
      w.field(input[s], 8);
      if (++pending == kLongestRun) flush();
      ++s;
      continue;
    }
    flush();
    const auto distance = static_cast<std::uint32_t>(m.distance);
    switch (m.length) {
      case 2:
        w.field(distance, 8);
        w.prefix({1, 0});
        break;
      case 3:
        w.field(distance, 9);
        w.prefix({0, 0, 1});
        break;
      case 4:
        w.field(distance, 10);
        w.prefix({1, 0, 1});
        break;
      default:
        w.field(distance, 12);
        w.field(static_cast<std::uint32_t>(m.length - 1), 8);
        w.prefix({0, 1, 1});
        break;
    }
    s += m.length;
  }
  flush();
  return w.finish(static_cast<std::uint32_t>(input.size()), magic);
}

}  // namespace vq::pack
