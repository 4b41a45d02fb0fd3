// The SP20 depacker. The 68000 original decodes in place: the packed data
// and the output share one buffer, both are walked from the end towards
// the start, and the output lies 80 bytes above the packed data, so that a
// stream whose output overtakes its unread bytes reads its own output
// there. The work buffer below is that buffer, and every read and write
// goes through it.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/speed3.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

using pack_errors::CorruptInput;

constexpr std::uint64_t kSp20HeaderLen = 16;
constexpr std::uint64_t kSp20OutputBase = 80;

std::unexpected<PackError> sp20_corrupt(std::uint64_t offset, std::string_view detail) {
  return std::unexpected(PackError(CorruptInput{offset, std::string(detail)}));
}

class Sp20Decoder {
 public:
  Sp20Decoder(ByteVec& work, std::uint64_t read_pos, std::uint32_t reg, std::uint64_t out)
      : buf_(work), pos_(read_pos), reg_(reg), o_(out) {}

  // Tokens until the output cursor reaches the output base; the stream need
  // not be used up.
  PackResult<void> run() {
    while (o_ > kSp20OutputBase) {
      if (auto r = token(); !r) return r;
    }
    return {};
  }

 private:
  PackResult<unsigned> bit() {
    const unsigned out = reg_ >> 31;
    reg_ <<= 1;
    if (reg_ != 0) return out;
    // The marker left: the next longword. A load from an odd position keeps
    // a marker whatever left; from an even one, the bit that left, so that
    // a zero register loads a longword whose own lowest set bit is the
    // marker.
    if (pos_ < 4) return sp20_corrupt(pos_, "SP20 packed bitstream exhausted");
    const auto next = bytes_read_be_u32(buf_, pos_ - 4);
    if (!next) return sp20_corrupt(pos_ - 4, "SP20 chunk read out of bounds");
    const std::uint32_t marker = (pos_ & 1) != 0 ? 1u : out;
    pos_ -= 4;
    reg_ = (*next << 1) | marker;
    return *next >> 31;
  }

  PackResult<std::uint32_t> bits(unsigned count) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
      auto b = bit();
      if (!b) return std::unexpected(std::move(b.error()));
      v = (v << 1) | *b;
    }
    return v;
  }

  PackResult<std::uint32_t> raw_byte() {
    if (pos_ == 0) return sp20_corrupt(0, "SP20 raw byte read below the stream base");
    --pos_;
    return buf_[pos_];
  }

  // A raw byte b, then `low` bits t: (b << low) | t.
  PackResult<std::uint32_t> byte_then_bits(unsigned low) {
    auto b = raw_byte();
    if (!b) return b;
    auto t = bits(low);
    if (!t) return t;
    return (*b << low) | *t;
  }

  PackResult<std::uint32_t> long_value() {
    auto s = bits(2);
    if (!s) return s;
    switch (*s) {
      case 0: return bits(4);
      case 1: return raw_byte();
      case 2: return byte_then_bits(4);
      default: return byte_then_bits(8);
    }
  }

  PackResult<std::uint32_t> short_value(std::uint32_t selector) {
    switch (selector) {
      case 1: return bits(4);
      case 2: return raw_byte();
      default: return byte_then_bits(4);
    }
  }

  PackResult<std::uint8_t> previous() const {
    if (o_ >= buf_.size()) return sp20_corrupt(o_, "SP20 cursor byte read out of bounds");
    return buf_[o_];
  }

  PackResult<void> put(std::uint32_t value) {
    if (o_ <= kSp20OutputBase) return sp20_corrupt(o_, "SP20 output writes below the 80-byte output base");
    --o_;
    buf_[o_] = static_cast<std::uint8_t>(value);
    return {};
  }

  PackResult<void> put_previous(std::uint32_t add) {
    auto p = previous();
    if (!p) return std::unexpected(std::move(p.error()));
    return put(*p + add);
  }

  // `length` bytes, each read `distance` bytes above the cursor it is
  // written below (0 for a run: each byte repeats the one written before).
  PackResult<void> copy(std::uint64_t length, std::uint64_t distance) {
    for (std::uint64_t i = 0; i < length; ++i) {
      if (o_ <= kSp20OutputBase) return sp20_corrupt(o_, "SP20 copy run out of bounds");
      const std::uint64_t source = o_ + distance;
      if (source >= buf_.size()) return sp20_corrupt(source, "SP20 copy source out of bounds");
      --o_;
      buf_[o_] = buf_[source];
    }
    return {};
  }

  // A copy of `length` bytes whose offset f counts the bytes between the
  // end of the block and the start of its source.
  PackResult<void> copy_offset(std::uint64_t length, PackResult<std::uint32_t> offset) {
    if (!offset) return std::unexpected(std::move(offset.error()));
    return copy(length, *offset + length - 1);
  }

  PackResult<void> token() {
    auto b = bit();
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b == 0) {  // 0: literal
      auto v = raw_byte();
      if (!v) return std::unexpected(std::move(v.error()));
      return put(*v);
    }
    auto code = bits(2);
    if (!code) return std::unexpected(std::move(code.error()));
    switch (*code) {
      case 0:  // 100: copy of 2, byte offset
        return copy_offset(2, raw_byte());
      case 1: {  // 101
        auto c = bit();
        if (!c) return std::unexpected(std::move(c.error()));
        if (*c == 0) {  // 1010 vvvv: delta -8..-1, +1..+8
          auto v = bits(4);
          if (!v) return std::unexpected(std::move(v.error()));
          const std::uint32_t d = (*v & 1) != 0 ? (*v + 1) / 2 : 256 - (*v / 2 + 1);
          return put_previous(d);
        }
        auto ss = bits(2);
        if (!ss) return std::unexpected(std::move(ss.error()));
        if (*ss == 0) {  // 1011 00: run
          auto count = long_value();
          if (!count) return std::unexpected(std::move(count.error()));
          return copy(std::uint64_t{*count} + 2, 0);
        }
        auto length = bits(2 * *ss + 2);  // 1011 ss: long copy
        if (!length) return std::unexpected(std::move(length.error()));
        return copy_offset(std::uint64_t{*length} + 2, long_value());
      }
      case 2: {  // 110 ss
        auto ss = bits(2);
        if (!ss) return std::unexpected(std::move(ss.error()));
        if (*ss == 0) return put(0);
        return copy_offset(3, short_value(*ss));
      }
      default: {  // 111
        auto c = bit();
        if (!c) return std::unexpected(std::move(c.error()));
        if (*c != 0) {  // 1111 kkk: a single bit set
          auto k = bits(3);
          if (!k) return std::unexpected(std::move(k.error()));
          return put(1u << *k);
        }
        auto d = bit();
        if (!d) return std::unexpected(std::move(d.error()));
        if (*d != 0) return copy_offset(5, long_value());  // 11101
        auto ss = bits(2);  // 11100 ss
        if (!ss) return std::unexpected(std::move(ss.error()));
        if (*ss == 0) return put_previous(0);
        return copy_offset(4, short_value(*ss));
      }
    }
  }

  ByteVec& buf_;
  std::uint64_t pos_;
  std::uint32_t reg_;
  std::uint64_t o_;
};

}  // namespace

PackResult<Sp20Header> parse_sp20_header(ByteSpan input) {
  if (input.size() < 4) return std::unexpected(PackError(pack_errors::HeaderTooShort{4, input.size()}));
  if (!(input[0] == 'S' && input[1] == 'P' && input[2] == '2' && input[3] == '0')) {
    return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  }
  const auto reserved = bytes_read_be_u16(input, 4);
  if (!reserved) return std::unexpected(PackError(pack_errors::HeaderTooShort{6, input.size()}));
  if (*reserved != 0) return sp20_corrupt(4, "SP20 reserved zero word is non-zero");
  const auto flash = bytes_read_be_u16(input, 6);
  if (!flash) return std::unexpected(PackError(pack_errors::HeaderTooShort{8, input.size()}));
  const auto payload_len = bytes_read_be_u32(input, 8);
  if (!payload_len) return std::unexpected(std::move(payload_len.error()));
  const auto unpacked_len = bytes_read_be_u32(input, 12);
  if (!unpacked_len) return std::unexpected(std::move(unpacked_len.error()));
  if (*payload_len > input.size() - kSp20HeaderLen) {
    return sp20_corrupt(8, "SP20 payload_len exceeds the bytes after the header");
  }
  return Sp20Header{*payload_len, *unpacked_len, *flash};
}

PackResult<ByteVec> depack_speed3_v20(ByteSpan input, std::uint64_t limit) {
  const auto header = parse_sp20_header(input);
  if (!header) return std::unexpected(header.error());
  const std::uint64_t unpacked = header->unpacked_len;
  if (unpacked > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked, limit}));
  if (unpacked == 0) {
    return sp20_corrupt(12, "SP20 output length zero: the backward decoder needs at least one output byte");
  }
  const std::uint64_t stream_end = std::uint64_t{header->payload_len} + kSp20HeaderLen;
  if (input.size() < stream_end) return sp20_corrupt(8, "SP20 payload_len exceeds the bytes after the header");

  // Both lengths are bounded by now: the stream by the input, the output
  // by the limit.
  ByteVec work(static_cast<std::size_t>(std::max(stream_end, unpacked + kSp20OutputBase)), 0);
  std::copy_n(input.begin(), static_cast<std::ptrdiff_t>(stream_end), work.begin());
  const std::uint64_t read_pos = stream_end - 4;
  const auto first = bytes_read_be_u32(work, read_pos);
  if (!first) return sp20_corrupt(read_pos, "SP20 chunk read out of bounds");

  Sp20Decoder decoder(work, read_pos, *first, unpacked + kSp20OutputBase);
  if (auto r = decoder.run(); !r) return std::unexpected(std::move(r.error()));
  const auto begin = work.begin() + static_cast<std::ptrdiff_t>(kSp20OutputBase);
  return ByteVec(begin, begin + static_cast<std::ptrdiff_t>(unpacked));
}

PackResult<PackMetadata> identify_speed3_v20(ByteSpan input) {
  const auto header = parse_sp20_header(input);
  if (!header) return std::unexpected(header.error());
  const std::uint64_t container_len = std::uint64_t{header->payload_len} + kSp20HeaderLen;
  PackMetadata m;
  m.packed_len = header->payload_len;
  m.unpacked_len = header->unpacked_len;
  m.header_len = kSp20HeaderLen;
  m.version = "2_0";
  m.packer_metadata = Speed3Metadata{header->flash, container_len, header->unpacked_len};
  m.family = "speed3";
  m.codec = "speed3";
  m.input_len = container_len;
  m.is_program = false;
  return m;
}

PackResult<ByteVec> depack_entry_speed3_v20(ByteSpan input, const UnpackSettings& settings) {
  return run_depack_entry(input, settings, identify_speed3_v20, depack_speed3_v20);
}

}  // namespace vq::pack
