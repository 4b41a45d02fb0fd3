#include <algorithm>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/lsd.hpp"

namespace vq::pack {
namespace {

std::uint32_t lsd_be32(ByteSpan in, std::uint64_t pos) { return *bytes_read_be_u32(in, pos); }

// Bits from the initial bit word upwards, then each longword from the end of
// the stream towards its start, bit 0 first. The highest set bit of the
// buffer is a marker: when only the marker is left, the next longword loads.
class LsdBackwardBits {
 public:
  LsdBackwardBits(ByteSpan stream, std::uint32_t initial) : stream_(stream), pos_(stream.size()), buffer_(initial) {}

  PackResult<std::uint32_t> bit() {
    const std::uint32_t rest = buffer_ >> 1;
    if (rest != 0) {
      const std::uint32_t b = buffer_ & 1;
      buffer_ = rest;
      return b;
    }
    if (pos_ < 4) return corrupt(pos_, "stream underflow while refilling bit reservoir");
    pos_ -= 4;
    const std::uint32_t word = lsd_be32(stream_, pos_);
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
struct LsdBackwardOutput {
  ByteVec bytes;
  std::uint64_t left = 0;
};

PackResult<void> lsd_literals(LsdBackwardBits& in, LsdBackwardOutput& out, std::uint32_t count, std::string_view overflow) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (out.left == 0) return corrupt(in.pos(), overflow);
    VQ_PACK_TRY(byte, in.bits(8));
    out.bytes[--out.left] = static_cast<std::uint8_t>(byte);
  }
  return {};
}

PackResult<void> lsd_match(const LsdBackwardBits& in, LsdBackwardOutput& out, std::uint32_t length, std::uint32_t distance,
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

PackResult<void> lsd_token(LsdBackwardBits& in, LsdBackwardOutput& out) {
  VQ_PACK_TRY(first, in.bit());
  VQ_PACK_TRY(second, in.bit());
  if (first == 0) {
    if (second == 0) {
      VQ_PACK_TRY(count, in.bits(3));
      return lsd_literals(in, out, count + 1, "output buffer overflow in literal run");
    }
    VQ_PACK_TRY(distance, in.bits(8));
    return lsd_match(in, out, 2, distance, "zero offset in 2-byte match", "output buffer overflow in match copy");
  }
  VQ_PACK_TRY(third, in.bit());
  if (second == 0) {
    const std::uint32_t length = third == 0 ? 3 : 4;
    VQ_PACK_TRY(distance, in.bits(third == 0 ? 9 : 10));
    return lsd_match(in, out, length, distance, "zero offset in short match", "output buffer overflow in match copy");
  }
  if (third == 0) {
    VQ_PACK_TRY(length, in.bits(8));
    VQ_PACK_TRY(distance, in.bits(12));
    return lsd_match(in, out, length + 1, distance, "zero offset in arbitrary match",
                 "output buffer overflow in arbitrary match copy");
  }
  VQ_PACK_TRY(count, in.bits(8));
  return lsd_literals(in, out, count + 9, "output buffer overflow in long literal run");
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
  LsdBackwardOutput out{reserved->take(), unpacked};
  out.bytes.resize(static_cast<std::size_t>(unpacked));
  LsdBackwardBits in(item.first(static_cast<std::size_t>(trailer->payload_len)), trailer->seed);
  while (out.left > 0) {
    if (auto r = lsd_token(in, out); !r) return std::unexpected(std::move(r.error()));
  }
  return std::move(out.bytes);
}

// The fixed-parameter forms. Without a limit of the caller's, the pack core's
// default bounds the reservation: a trailer may declare up to 4 GiB.
namespace {

constexpr std::uint32_t kLsdEndMagic = magic_word("END!");
constexpr std::uint32_t kLsdJekMagic = magic_word("JEK!");
constexpr std::uint32_t kLsdSp30Magic = magic_word("SP30");
constexpr std::uint32_t kLsdZeroMagic = 0;
constexpr std::uint32_t kLsdWindow = 4096;
constexpr std::uint32_t kLsdZeroMagicWindow = 256;

}  // namespace

PackResult<ByteVec> depack_lsd_end(ByteSpan item) { return depack_lsd_end_limited(item, kDefaultDepackLimit); }

PackResult<ByteVec> depack_lsd_end_limited(ByteSpan item, std::uint64_t limit) {
  return depack_lsd(item, limit, kLsdEndMagic, LsdChecksum::verified);
}

PackResult<ByteVec> depack_lsd_with_magic(ByteSpan item, std::uint32_t magic, std::uint64_t limit) {
  return depack_lsd(item, limit, magic, LsdChecksum::verified);
}

PackResult<ByteVec> depack_jek_data(ByteSpan item) { return depack_jek_data_limited(item, kDefaultDepackLimit); }

PackResult<ByteVec> depack_jek_data_limited(ByteSpan item, std::uint64_t limit) {
  return depack_lsd(item, limit, kLsdJekMagic, LsdChecksum::verified);
}

PackResult<ByteVec> depack_lsd_zero_magic(ByteSpan item) { return depack_lsd_zero_magic_limited(item, std::nullopt); }

PackResult<ByteVec> depack_lsd_zero_magic_limited(ByteSpan item, std::optional<std::uint64_t> limit) {
  return depack_lsd(item, limit.value_or(kDefaultDepackLimit), kLsdZeroMagic, LsdChecksum::verified);
}

PackResult<ByteVec> depack_lsd_sp30(ByteSpan item) { return depack_lsd_sp30_limited(item, std::nullopt); }

PackResult<ByteVec> depack_lsd_sp30_limited(ByteSpan item, std::optional<std::uint64_t> limit) {
  return depack_lsd(item, limit.value_or(kDefaultDepackLimit), kLsdSp30Magic, LsdChecksum::unverified);
}

PackResult<ByteVec> pack_lsd_end(ByteSpan input) { return pack_lsd(input, kLsdWindow, kLsdEndMagic); }

PackResult<ByteVec> pack_lsd_with_magic(ByteSpan input, std::uint32_t magic) {
  return pack_lsd(input, kLsdWindow, magic);
}

PackResult<ByteVec> pack_jek_data(ByteSpan input) { return pack_lsd(input, kLsdWindow, kLsdJekMagic); }

PackResult<ByteVec> pack_lsd_zero_magic(ByteSpan input) {
  return pack_lsd(input, kLsdZeroMagicWindow, kLsdZeroMagic);
}

// Superpacker keeps a copy of the first stream longword where the checksum
// belongs; an empty input has no stream and keeps its trailer as it is.
PackResult<ByteVec> pack_lsd_sp30(ByteSpan input) {
  auto out = pack_lsd(input, kLsdWindow, kLsdSp30Magic);
  if (out && out->size() > 16) std::copy_n(out->begin(), 4, out->end() - 12);
  return out;
}

}  // namespace vq::pack
