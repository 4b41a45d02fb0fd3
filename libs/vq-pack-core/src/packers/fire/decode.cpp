/*
 * Decodes Fire streams from back to front: packed bytes are taken from the end down, and the
 * output is filled from its last byte to its first. Two containers feed the same decoder, one with
 * a 12-byte header and 8-bit windows, the other with an 8-byte trailer and 32-bit windows. Each
 * checks its length fields and the caller's limit, then hands FireState the first window and the
 * position below it. From there decode alternates a literal count, its literals and one match code
 * until the output is full.
 */
#include <array>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/fire.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kRanOut = "packed payload ran out before output was complete";
constexpr std::string_view kPastStart = "decoder wrote past the output start";

// Bits come from the top of a window of 8 or 32 bits whose lowest set bit
// marks the end of its data; windows and literal bytes share one cursor
// that moves down through the packed bytes.
class FireState {
 public:
  // `ip` is the end of the unread bytes, so it must already exclude the window passed in `buf`.
  // The output cursor starts one past the last byte and is lowered before each write.
  FireState(ByteSpan in, std::uint32_t buf, std::uint64_t ip, bool word_mode, std::uint64_t unpacked)
      : in_(in), buf_(buf), ip_(ip), width_(word_mode ? 32u : 8u), out_(unpacked, 0), cursor_(unpacked) {}

  PackResult<unsigned> bit() {
    const std::uint32_t mask = width_ == 32 ? 0xFFFFFFFFu : 0xFFu;
    const std::uint32_t top = buf_ >> (width_ - 1);
    const std::uint32_t shifted = (buf_ << 1) & mask;
    // Once nothing is left after the shift, the bit shifted out was the end marker and not data.
    // It is carried into the bottom of the next window as its marker. With 8 bits, 0x80 followed
    // by the byte 0x41 returns 0, the top bit of 0x41, and leaves 0x83: the seven remaining bits
    // and the marker.
    if (shifted != 0) {
      buf_ = shifted;
      return top;
    }
    const unsigned step = width_ / 8;
    if (ip_ < step) return corrupt(0, kRanOut);
    ip_ -= step;
    std::uint32_t v = 0;
    // The cursor moves down by a whole window, but the bytes inside it are read upward, as a
    // big-endian word.
    for (unsigned i = 0; i < step; ++i) v = (v << 8) | in_[ip_ + i];
    buf_ = ((v << 1) & mask) + top;
    return v >> (width_ - 1);
  }

  PackResult<std::uint32_t> bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      VQ_PACK_TRY(b, bit());
      v = (v << 1) | b;
    }
    return v;
  }

  PackResult<void> literal() {
    if (ip_ == 0) return corrupt(0, kRanOut);
    --ip_;
    return put(in_[ip_]);
  }

  PackResult<void> put(std::uint8_t byte) {
    if (cursor_ == 0) return corrupt(0, kPastStart);
    out_[--cursor_] = byte;
    return {};
  }

  // L bytes from d bytes above the end of the bytes being written.
  PackResult<void> copy(std::uint64_t length, std::uint64_t d) {
    const std::uint64_t size = out_.size();
    // The source stays d + length above the write position, so it has always been produced already
    // and only the upper end needs a check. With the cursor at 10, length 3 and d 0, bytes 12, 11
    // and 10 go to 9, 8 and 7.
    const std::uint64_t top = cursor_ + d + length - 1;  // the source of the first byte written
    for (std::uint64_t k = 0; k < length; ++k) {
      const std::uint64_t source = top - k;
      if (source >= size) return corrupt(source, "string source is outside the produced output");
      if (cursor_ == 0) return corrupt(0, kPastStart);
      --cursor_;
      out_[cursor_] = out_[source];
    }
    return {};
  }

  // `count` copies of the byte just above the cursor.
  PackResult<void> repeat(std::uint64_t count) {
    // An empty repeat has to pass before the next check, since it needs no produced byte.
    if (count == 0) return {};
    if (cursor_ == out_.size()) return corrupt(cursor_, "no produced byte for backward reference");
    const std::uint8_t byte = out_[cursor_];
    for (std::uint64_t i = 0; i < count; ++i) {
      if (cursor_ == 0) return corrupt(0, kPastStart);
      out_[--cursor_] = byte;
    }
    return {};
  }

  bool done() const { return cursor_ == 0; }
  ByteVec take() { return std::move(out_); }

 private:
  ByteSpan in_;
  std::uint32_t buf_;
  std::uint64_t ip_;
  unsigned width_;
  ByteVec out_;
  std::uint64_t cursor_;
};

struct Class {
  unsigned bits;
  std::uint32_t base;
};
// Each base is the previous base plus the previous class's span (16 + 256 = 272), so the classes
// join without overlap. Offsets reach 4368 + 65535 = 69903, and the long lengths below run from 5
// to 340.
constexpr std::array<Class, 4> kOffsetClasses = {{{4, 0}, {8, 16}, {12, 272}, {16, 4368}}};
constexpr std::array<Class, 3> kLongLengths = {{{4, 5}, {6, 21}, {8, 85}}};

PackResult<std::uint32_t> offset_value(FireState& s, unsigned cls) {
  VQ_PACK_TRY(v, s.bits(kOffsetClasses[cls].bits));
  return kOffsetClasses[cls].base + v;
}

PackResult<std::uint32_t> literal_count(FireState& s) {
  VQ_PACK_TRY(first, s.bit());
  if (first == 0) return 0u;
  VQ_PACK_TRY(second, s.bit());
  if (second == 0) return 1u;
  static constexpr Class kSteps[] = {{2, 2}, {2, 5}, {3, 8}};
  // All ones in a step is no count but the way on to the next step. After the two leading 1 bits,
  // 11 then 01 gives 5 + 1 = 6. The steps cover 2 to 4, 5 to 7 and 8 to 14.
  for (const Class& c : kSteps) {
    VQ_PACK_TRY(v, s.bits(c.bits));
    if (v != (1u << c.bits) - 1) return c.base + v;
  }
  // The last step has no escape, so ten 1 bits are a plain value and one group holds at most 15 +
  // 1023 = 1038 literals.
  VQ_PACK_TRY(v, s.bits(10));
  return 15 + v;
}

// A match of `length` bytes whose offset class is the 2-bit code minus one.
PackResult<void> short_match(FireState& s, std::uint64_t length, unsigned code) {
  VQ_PACK_TRY(d, offset_value(s, code - 1));
  return s.copy(length, d);
}

PackResult<void> match_code(FireState& s) {
  VQ_PACK_TRY(kind, s.bits(2));
  switch (kind) {
    case 0: {
      VQ_PACK_TRY(v, s.bits(2));
      if (v == 0) {
        VQ_PACK_TRY(cls, s.bits(2));
        VQ_PACK_TRY(count, offset_value(s, cls));
        // A count of 0 writes nothing and lets two literal groups follow each other, which a run
        // beyond 1038 literals needs. Other counts are stored one low, so 1 makes two copies; a
        // single copy has its own code below.
        return s.repeat(count == 0 ? 0 : std::uint64_t{count} + 1);
      }
      const Class& lc = kLongLengths[v - 1];
      VQ_PACK_TRY(lv, s.bits(lc.bits));
      VQ_PACK_TRY(cls, s.bits(2));
      VQ_PACK_TRY(d, offset_value(s, cls));
      return s.copy(lc.base + lv, d);
    }
    case 1: {
      VQ_PACK_TRY(d, s.bits(8));
      return s.copy(2, d);
    }
    case 2: {
      VQ_PACK_TRY(v, s.bits(2));
      // Offset classes use codes 1 to 3 here, which leaves 0 free to stand for a zero byte and
      // keeps code - 1 from wrapping in short_match.
      if (v == 0) return s.put(0x00);
      return short_match(s, 3, v);
    }
    default: {
      VQ_PACK_TRY(wide, s.bit());
      if (wide == 0) {
        VQ_PACK_TRY(n, s.bits(3));
        // Three bits name one of the eight single-bit bytes, 0x01 to 0x80.
        return s.put(static_cast<std::uint8_t>(1u << n));
      }
      VQ_PACK_TRY(five, s.bit());
      VQ_PACK_TRY(v, s.bits(2));
      if (v == 0) return five == 0 ? s.repeat(1) : s.put(0xFF);
      return short_match(s, five == 0 ? 4 : 5, v);
    }
  }
}

PackResult<ByteVec> decode(FireState s) {
  while (!s.done()) {
    VQ_PACK_TRY(k, literal_count(s));
    for (std::uint32_t i = 0; i < k; ++i) {
      if (auto r = s.literal(); !r) return std::unexpected(r.error());
    }
    // Literals may complete the output, and then no match code follows; reading one would run past
    // the end of the stream.
    if (s.done()) break;
    if (auto r = match_code(s); !r) return std::unexpected(r.error());
  }
  return s.take();
}

}  // namespace

bool is_fire_magic(ByteSpan data) {
  auto w = bytes_read_be_u32(data, 0);
  return w && *w == kFireMagic;
}

PackResult<FireHeader> parse_fire_header(ByteSpan data) {
  VQ_PACK_TRY(magic, bytes_read_be_u32(data, 0));
  if (magic != kFireMagic) return std::unexpected(PackError(MagicMismatch{0}));
  VQ_PACK_TRY(total, bytes_read_be_u32(data, 4));
  VQ_PACK_TRY(unpacked, bytes_read_be_u32(data, 8));
  // The stored total counts the 12 header bytes, so this bound keeps the subtraction in
  // depack_fire from wrapping. Bytes after the total are allowed and ignored.
  if (total < 12) return corrupt(4, "packed_len is smaller than the FIRE header");
  if (total > data.size()) return corrupt(4, "packed_len exceeds blob size");
  return FireHeader{total, unpacked};
}

bool has_fire_v101_trailer(ByteSpan data) {
  return data.size() >= 8 && *bytes_read_be_u32(data, data.size() - 4) == kFireV101Tag;
}

PackResult<std::uint32_t> parse_fire_v101_trailer(ByteSpan data) {
  const std::uint64_t n = data.size();
  if (n < 8) return std::unexpected(PackError(HeaderTooShort{8, n}));
  if (*bytes_read_be_u32(data, n - 4) != kFireV101Tag) return std::unexpected(PackError(MagicMismatch{n - 4}));
  // The 8 trailer bytes must be preceded by a 32-bit window, which depack_fire_v101 reads at n -
  // 12. This holds even when the declared length is 0.
  if (n < 12) return corrupt(n - 8, "1.01 payload is shorter than one bit window");
  return *bytes_read_be_u32(data, n - 8);
}

PackResult<ByteVec> depack_fire(ByteSpan input, std::uint64_t limit) {
  VQ_PACK_TRY(header, parse_fire_header(input));
  // The limit comes before FireState, which allocates the full declared length at once.
  if (header.unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{header.unpacked_len, limit}));
  if (header.unpacked_len == 0) return ByteVec{};
  if (header.total_len == 12) return corrupt(0, "non-empty output has no packed payload");
  const ByteSpan stream = input.subspan(12, header.total_len - 12);
  // The last stream byte is the first window, so the unread part ends just below it. The check
  // above ensures that there is such a byte.
  return decode(FireState(stream, stream.back(), stream.size() - 1, false, header.unpacked_len));
}

PackResult<ByteVec> depack_fire_v101(ByteSpan input, std::uint64_t limit) {
  VQ_PACK_TRY(unpacked, parse_fire_v101_trailer(input));
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  if (unpacked == 0) return ByteVec{};
  const std::uint64_t n = input.size();
  return decode(FireState(input.first(n - 8), *bytes_read_be_u32(input, n - 12), n - 12, true, unpacked));
}

}  // namespace vq::pack
