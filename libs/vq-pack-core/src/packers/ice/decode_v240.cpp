#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/ice/codes.hpp"
#include "vq/pack/bytes.hpp"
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

// The output is written from its end towards offset 0. In place, `out` lies
// inside the very buffer the reader takes its stream from, so literal
// bytes are moved, not copied.
PackResult<void> decode_stream(IceReader& r, std::span<std::uint8_t> out, std::vector<IceToken>* tokens) {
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
      // The literal bytes end at the reader's position, which only ever
      // moves down from the container's last byte: they cannot run past
      // the stream's end.
      r.set_pos(r.pos() - n);
      cursor -= n;
      std::memmove(out.data() + cursor, r.input().data() + r.pos(), n);
      if (tokens) tokens->push_back({cursor, 0, n, 0, IceToken::kLiteral});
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
    if (tokens) {
      const std::int32_t d = offset == 0 ? 1 - static_cast<std::int32_t>(length) : static_cast<std::int32_t>(offset) - 1;
      tokens->push_back({next, next + distance, length, d, IceToken::kMatch});
    }
    cursor = next;
  }
  return {};
}

// The picture flag after the stream, if any bit is left for it.
PackResult<bool> read_picture_flag(IceReader& r, std::span<const std::uint8_t> out) {
  if (out.empty() || r.drained()) return false;
  ICE_TRY(flag, r.bit());
  return flag == 1;
}

PackResult<void> picture_pass(IceReader& r, std::span<std::uint8_t> out) {
  ICE_TRY(flag, read_picture_flag(r, out));
  if (!flag) return {};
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

PackResult<void> check_payload(std::uint64_t crunched, std::uint64_t unpacked, std::uint64_t in_size,
                               std::uint64_t limit) {
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  if (crunched < kHeaderLen || crunched > in_size) return corrupt(4, "invalid crunched_len");
  return {};
}

PackResult<ByteVec> depack_payload(std::uint64_t crunched, std::uint64_t unpacked, ByteSpan in, std::uint64_t limit,
                                   std::vector<IceToken>* tokens = nullptr) {
  if (auto ok = check_payload(crunched, unpacked, in.size(), limit); !ok) return std::unexpected(ok.error());
  ByteVec out(unpacked, 0);
  if (unpacked == 0) return out;
  IceReader reader(in, crunched);
  if (auto s = decode_stream(reader, out, tokens); !s) return std::unexpected(s.error());
  if (auto s = picture_pass(reader, out); !s) return std::unexpected(s.error());
  return out;
}

struct Header {
  std::uint32_t crunched;
  std::uint32_t unpacked;
};

PackResult<Header> read_header(ByteSpan in, bool either_magic) {
  ICE_TRY(magic, bytes_read_be_u32(in, 0));
  if (magic != kIceMagic && !(either_magic && magic == kIceEarlyMagic)) {
    return std::unexpected(PackError(MagicMismatch{0}));
  }
  ICE_TRY(crunched, bytes_read_be_u32(in, 4));
  ICE_TRY(unpacked, bytes_read_be_u32(in, 8));
  if (crunched > in.size()) return corrupt(4, "crunched_len exceeds blob size");
  return Header{crunched, unpacked};
}

PackResult<ByteVec> depack_container(ByteSpan in, std::uint64_t limit, bool either_magic,
                                     std::vector<IceToken>* tokens = nullptr) {
  ICE_TRY(h, read_header(in, either_magic));
  return depack_payload(h.crunched, h.unpacked, in, limit, tokens);
}

// Below the decoded window the in-place form keeps this much room, so that
// the stream's last bytes are read before the output reaches them.
constexpr std::uint64_t kInPlaceMargin = 120;

PackResult<std::uint64_t> in_place_size(ByteSpan in, bool either_magic) {
  ICE_TRY(h, read_header(in, either_magic));
  return std::max<std::uint64_t>(h.unpacked, h.crunched) + kInPlaceMargin;
}

PackResult<std::uint64_t> in_place_from_header(std::span<std::uint8_t> buffer, bool either_magic) {
  ICE_TRY(h, read_header(buffer, either_magic));
  return depack_ice_v240_in_place(h.crunched, h.unpacked, buffer);
}

}  // namespace

PackResult<ByteVec> depack_ice_v240_data(ByteSpan input, std::uint64_t limit) {
  return depack_container(input, limit, false);
}

PackResult<ByteVec> depack_ice_v240_data_any_magic(ByteSpan input, std::uint64_t limit) {
  return depack_container(input, limit, true);
}

PackResult<IceTracedOutput> depack_ice_v240_traced(ByteSpan input, std::uint64_t limit) {
  IceTracedOutput traced;
  VQ_PACK_TRY(bytes, depack_container(input, limit, false, &traced.tokens));
  traced.bytes = std::move(bytes);
  return traced;
}

bool probe_ice_v240_picture_flag(ByteSpan input) {
  auto h = read_header(input, false);
  if (!h || !check_payload(h->crunched, h->unpacked, input.size(), kIceDefaultLimit)) return false;
  ByteVec out(h->unpacked, 0);
  if (out.empty()) return false;
  IceReader reader(input, h->crunched);
  if (!decode_stream(reader, out, nullptr)) return false;
  auto flag = read_picture_flag(reader, out);
  return flag && *flag;
}

PackResult<std::uint64_t> ice_v240_in_place_size(ByteSpan input) { return in_place_size(input, false); }

PackResult<std::uint64_t> ice_v240_in_place_size_any_magic(ByteSpan input) { return in_place_size(input, true); }

PackResult<std::uint64_t> depack_ice_v240_in_place(std::uint64_t crunched, std::uint64_t unpacked,
                                                   std::span<std::uint8_t> buffer) {
  if (unpacked > kIceDefaultLimit) return std::unexpected(PackError(OutputTooLarge{unpacked, kIceDefaultLimit}));
  if (crunched < kHeaderLen || crunched > buffer.size()) return corrupt(4, "invalid crunched_len");
  const std::uint64_t need = std::max(unpacked, crunched) + kInPlaceMargin;
  if (buffer.size() < need) return std::unexpected(PackError(OutputTooLarge{need, buffer.size()}));
  std::array<std::uint8_t, kInPlaceMargin> saved{};
  std::memcpy(saved.data(), buffer.data() + unpacked, kInPlaceMargin);
  PackResult<void> status;
  if (unpacked != 0) {
    const auto window = buffer.subspan(kInPlaceMargin, unpacked);
    IceReader reader(buffer, crunched);
    status = decode_stream(reader, window, nullptr);
    if (status) status = picture_pass(reader, window);
    if (status) std::memmove(buffer.data(), window.data(), unpacked);
  }
  // The bytes above the output come back even when decoding failed.
  std::memcpy(buffer.data() + unpacked, saved.data(), kInPlaceMargin);
  if (!status) return std::unexpected(status.error());
  return unpacked;
}

PackResult<std::uint64_t> depack_ice_v240_in_place(std::span<std::uint8_t> buffer) {
  return in_place_from_header(buffer, false);
}

PackResult<std::uint64_t> depack_ice_v240_in_place_any_magic(std::span<std::uint8_t> buffer) {
  return in_place_from_header(buffer, true);
}

}  // namespace vq::pack
