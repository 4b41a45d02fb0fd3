#include <algorithm>
#include <cstring>

#include "../codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "codes.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kHeaderLen = 12;

// The stream is read from its end towards the header: bit-buffer bytes and
// literal bytes come from one downward-moving position. The buffer keeps a
// marker bit below the bits it still holds.
class IceReader {
 public:
  IceReader(ByteSpan in, std::uint64_t crunched) : in_(in), pos_(crunched - 1), buf_(in[crunched - 1]) {}

  PackResult<unsigned> bit() {
    const auto shifted = static_cast<std::uint8_t>(buf_ << 1);
    if (shifted != 0) {
      const unsigned b = buf_ >> 7;
      buf_ = shifted;
      return b;
    }
    if (pos_ <= kHeaderLen) return corrupt(kHeaderLen, "packed bitstream exhausted");
    --pos_;
    const std::uint8_t next = in_[pos_];
    buf_ = static_cast<std::uint8_t>((next << 1) | 1);
    return next >> 7;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }

  bool drained() const { return buf_ == 0x80 && pos_ == kHeaderLen; }
  std::uint64_t pos() const { return pos_; }
  void set_pos(std::uint64_t p) { pos_ = p; }
  ByteSpan input() const { return in_; }

 private:
  ByteSpan in_;
  std::uint64_t pos_;
  std::uint8_t buf_;
};

using ice_codes::literal_count;
using ice_codes::match_length;
using ice_codes::match_offset;

// The output is written from its end towards offset 0.
PackResult<void> decode_stream(IceReader& r, ByteVec& out) {
  std::uint64_t cursor = out.size();
  if (cursor == 0) return {};
  // A match that completes the output is still followed by one flag bit;
  // a literal run that completes it is not.
  for (;;) {
    ICE_TRY(flag, r.bit());
    if (flag == 0 && cursor == 0) break;
    if (flag == 1) {
      ICE_TRY(n, literal_count(r, ice_codes::kCountSteps2x));
      if (n > cursor) return corrupt(0, "literal overruns output");
      if (r.pos() < kHeaderLen + n) {
        return corrupt(r.pos() >= n ? r.pos() - n : 0, "literal source underruns packed payload");
      }
      r.set_pos(r.pos() - n);
      cursor -= n;
      std::memcpy(out.data() + cursor, r.input().data() + r.pos(), n);
      if (cursor == 0) break;
    }
    ICE_TRY(length, match_length(r));
    ICE_TRY(offset, match_offset(r, length));
    if (length > cursor) return corrupt(0, "backref overruns output");
    // This stream counts offsets one lower: its lowest value repeats the
    // byte produced last.
    const std::uint64_t distance = offset == 0 ? 1 : std::uint64_t{length} + offset - 1;
    const std::uint64_t next = cursor - length;
    if (cursor - 1 + distance >= out.size()) return corrupt(next, "match source past the end of the output");
    for (std::uint64_t k = 0; k < length; ++k) {
      const std::uint64_t at = cursor - 1 - k;
      out[at] = out[at + distance];
    }
    cursor = next;
  }
  return {};
}

PackResult<void> picture_pass(IceReader& r, ByteVec& out) {
  if (out.empty() || r.drained()) return {};
  ICE_TRY(flag, r.bit());
  if (flag == 0) return {};
  unsigned count_present = 0;
  // A stream that ends right after the picture flag has no count bit: the
  // 2.31 and 2.20 picture files end so, whatever the header byte below the
  // stream holds, and take the full-screen count.
  if (!r.drained()) {
    ICE_TRY(b, r.bit());
    count_present = b;
  }
  std::uint32_t groups = 3999;
  if (count_present == 1) {
    ICE_TRY(g, r.bits(16));
    groups = g;
  }
  if (out.size() % 2 != 0) return corrupt(out.size(), "picture pass requires an even output length");
  std::uint64_t cursor = out.size();
  for (std::uint64_t i = 0; i <= groups; ++i) {
    if (cursor < 8) return corrupt(0, "picture pass overruns output");
    cursor -= 8;
    ice_codes::restore_picture_group(out.data() + cursor);
  }
  return {};
}

PackResult<ByteVec> depack_payload(std::uint64_t crunched, std::uint64_t unpacked, ByteSpan in, std::uint64_t limit) {
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  if (crunched < kHeaderLen || crunched > in.size()) return corrupt(4, "invalid crunched_len");
  ByteVec out(unpacked, 0);
  if (unpacked == 0) return out;
  IceReader reader(in, crunched);
  if (auto s = decode_stream(reader, out); !s) return std::unexpected(s.error());
  if (auto s = picture_pass(reader, out); !s) return std::unexpected(s.error());
  return out;
}

PackResult<ByteVec> depack_container(ByteSpan in, std::uint64_t limit, bool either_magic) {
  ICE_TRY(magic, bytes_read_be_u32(in, 0));
  if (magic != kIceMagic && !(either_magic && magic == kIceEarlyMagic)) {
    return std::unexpected(PackError(MagicMismatch{0}));
  }
  ICE_TRY(crunched, bytes_read_be_u32(in, 4));
  ICE_TRY(unpacked, bytes_read_be_u32(in, 8));
  if (crunched > in.size()) return corrupt(4, "crunched_len exceeds blob size");
  return depack_payload(crunched, unpacked, in, limit);
}

}  // namespace

PackResult<ByteVec> depack_ice_v240_data(ByteSpan input, std::uint64_t limit) {
  return depack_container(input, limit, false);
}

PackResult<ByteVec> depack_ice_v240_data_any_magic(ByteSpan input, std::uint64_t limit) {
  return depack_container(input, limit, true);
}

}  // namespace vq::pack
