/*
 * Turns LZSA1 and LZSA2 containers back into their original bytes and describes them from their
 * headers alone. Both versions share one path: it checks the length, the magic and the size limit,
 * hands the bytes after the header to that version's decoder, then compares the result's size with
 * the header's. Each decoder loops over sequences of a token, literals and a match copied from
 * earlier output, checking bounds before it copies. A decoder can return fewer bytes than expected
 * without an error, so a direct caller has to compare sizes too.
 */
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/lzsa.hpp"

// The LZSA block decoders and the bare container's depack and identify.
namespace vq::pack {
namespace {

using namespace pack_errors;

std::unexpected<PackError> too_large(std::uint64_t length,
                                     std::uint64_t limit) {
  return std::unexpected(PackError(OutputTooLarge{length, limit}));
}

// The output reserved once at its expected length; the decoders keep it
// within that length, so it is never reallocated.
PackResult<ByteVec> reserved_output(std::uint64_t expected) {
  auto out = decoder_output_new(expected, expected);
  if (!out)
    return std::unexpected(std::move(out.error()));
  return out->take();
}

// Low byte first: 0x34 0x12 reads as 0x1234. There is no bounds check here; callers first make
// sure two bytes are left.
std::uint32_t le16(ByteSpan b, std::uint64_t at) {
  return b[at] | std::uint32_t{b[at + 1]} << 8;
}

// Needs a distance from 1 to out.size(), which both decoders check first: 0 would start reading at
// the end of the output, and a larger one would wrap the subtraction. With "ab" written, distance
// 2 and length 5 append "ababa".
void copy_match(ByteVec &out, std::uint64_t distance, std::uint64_t length) {
  // Byte by byte: a distance below the length repeats what the copy writes.
  const std::size_t from = out.size() - static_cast<std::size_t>(distance);
  for (std::size_t k = 0; k < length; ++k)
    out.push_back(out[from + k]);
}

void copy_literals(ByteVec &out, ByteSpan block, std::uint64_t at,
                   std::uint64_t count) {
  const auto first = block.begin() + static_cast<std::ptrdiff_t>(at);
  out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(count));
}

// The nibbles and bytes of an LZSA2 block. A nibble byte gives its high
// half at once and keeps the low half for the next nibble asked for, in
// this token or a later one. A read past the end returns false and leaves
// the position at the end, where the error points.
class Lzsa2Reader {
public:
  explicit Lzsa2Reader(ByteSpan block) : block_(block) {}

  std::uint64_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= block_.size(); }
  bool pending() const { return pending_; }
  // Cannot wrap as long as skip is given no more than this returns, so the literal count is
  // compared with it before skipping.
  std::uint64_t left() const { return block_.size() - pos_; }
  void skip(std::uint64_t n) { pos_ += n; }

  bool byte(std::uint64_t &v) {
    if (pos_ >= block_.size())
      return false;
    v = block_[pos_++];
    return true;
  }
  bool u16(std::uint64_t &v) {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    if (!byte(lo) || !byte(hi))
      return false;
    v = lo | hi << 8;
    return true;
  }
  // Byte 0xA5 gives 10 now and 5 at the next call. Whole bytes read between the two calls come
  // from pos_ and leave the kept half alone.
  bool nibble(std::uint64_t &v) {
    if (pending_) {
      pending_ = false;
      v = low_;
      return true;
    }
    std::uint64_t b = 0;
    if (!byte(b))
      return false;
    low_ = b & 15u;
    pending_ = true;
    v = b >> 4;
    return true;
  }
  // A count of a nibble x, continued when x is 15 by a byte e below 239 or
  // by e and a u16 v: base + x, base + 15 + e, or base + 254 + v.
  bool count(std::uint64_t base, std::uint64_t &n) {
    std::uint64_t x = 0;
    if (!nibble(x))
      return false;
    if (x < 15) {
      n = base + x;
      return true;
    }
    std::uint64_t e = 0;
    if (!byte(e))
      return false;
    // The ranges join without a gap: with base 3, x = 14 gives 17, e = 0 gives 18, e = 238 gives
    // 256 and v = 0 gives 257. An e from 239 to 255 only announces the u16; its own value is
    // dropped.
    if (e <= 238) {
      n = base + 15 + e;
      return true;
    }
    std::uint64_t v = 0;
    if (!u16(v))
      return false;
    n = base + 254 + v;
    return true;
  }
  std::unexpected<PackError> ended() const {
    return corrupt(pos_, "unexpected end of stream reading byte");
  }

private:
  ByteSpan block_;
  std::uint64_t pos_ = 0;
  // low_ is meaningful only while this is set.
  bool pending_ = false;
  std::uint64_t low_ = 0;
};

// The bare container of the version whose magic is `own`.
PackResult<ByteVec>
depack_data(ByteSpan data, std::string_view own, std::uint64_t limit,
            PackResult<ByteVec> (*decode)(ByteSpan, std::uint64_t)) {
  if (data.size() < kLzsaHeaderLen)
    return std::unexpected(
        PackError(HeaderTooShort{kLzsaHeaderLen, data.size()}));
  if (!has_magic_at(data, 0, own))
    return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint64_t unpacked = be32_at(data, 4);
  // Tested before decoding, because the decoder reserves the whole claimed length up front.
  if (unpacked > limit)
    return too_large(unpacked, limit);
  // The decoder sees only the block, so the positions in its errors count from the block's first
  // byte, not the container's.
  auto out = decode(data.subspan(kLzsaHeaderLen), unpacked);
  if (!out)
    return out;
  // The decoders stop cleanly when the block ends; a shorter result is a
  // damaged or cut container, never an unpacked file.
  if (out->size() != unpacked) {
    return corrupt(0, fmt::format("output length mismatch: expected {}, got {}",
                                  unpacked, out->size()));
  }
  return out;
}

} // namespace

// Token bit 7 selects a 16-bit distance, bits 6 to 4 hold the literal count and bits 3 to 0 the
// match length less 3. i never passes size, which keeps each size - i from wrapping.
PackResult<ByteVec> decode_lzsa1_block(ByteSpan block, std::uint64_t expected) {
  // The loop reads a token before it tests for the end, so an empty block has to leave here.
  if (expected == 0 || block.empty())
    return ByteVec{};
  auto reserved = reserved_output(expected);
  if (!reserved)
    return reserved;
  ByteVec out = std::move(*reserved);
  const std::uint64_t size = block.size();
  std::uint64_t i = 0;
  for (;;) {
    const std::uint8_t token = block[i++];
    std::uint64_t literals = token >> 4 & 7u;
    if (literals == 7) {
      if (i >= size)
        return corrupt(i, "truncated literal length extension");
      const std::uint8_t e = block[i++];
      // One byte covers 7 to 255 literals; e above 248 is only a marker for a 16-bit count from
      // 256 up. So 248 means 255, and 249 followed by 2, 0 means 258.
      if (e <= 248) {
        literals = 7u + e;
      } else {
        if (size - i < 2)
          return corrupt(i, "truncated 16-bit literal length extension");
        literals = 256u + le16(block, i);
        i += 2;
      }
    }
    if (size - i < literals)
      return corrupt(i, "literal length exceeds payload boundary");
    if (out.size() + literals > expected)
      return too_large(out.size() + literals, expected);
    copy_literals(out, block, i, literals);
    i += literals;
    // The last sequence may stop after its literals. If the output is not full yet, a match must
    // follow, and a block that ends here is an error.
    if (out.size() == expected)
      break;

    std::uint64_t distance = 0;
    if ((token & 0x80) != 0) {
      if (size - i < 2)
        return corrupt(i, "truncated 16-bit match offset");
      distance = le16(block, i);
      i += 2;
      if (distance == 0)
        return corrupt(i, "match offset exceeds current output buffer");
    } else {
      if (i >= size)
        return corrupt(i, "truncated 8-bit match offset");
      distance = block[i++];
      // A distance of 0 would point at nothing written, so the byte value 0 serves as 256.
      if (distance == 0)
        distance = 256;
    }
    if (distance > out.size())
      return corrupt(i, "match offset exceeds current output buffer");

    std::uint64_t length = (token & 15u) + 3;
    if ((token & 15) == 15) {
      if (i >= size)
        return corrupt(i, "truncated match length extension");
      const std::uint8_t e = block[i++];
      // Token values 0 to 14 gave 3 to 17; this byte continues with 18 to 266, and the 16-bit form
      // starts at 267.
      if (e <= 248) {
        length = 18u + e;
      } else {
        if (size - i < 2)
          return corrupt(i, "truncated 16-bit match length extension");
        length = 267u + le16(block, i);
        i += 2;
      }
    }
    if (out.size() + length > expected)
      return too_large(out.size() + length, expected);
    copy_match(out, distance, length);
    // A block that ends right after a match stops the loop without an error, even if the output is
    // still short.
    if (out.size() >= expected || i >= size)
      break;
  }
  return out;
}

// Token bits 7 to 5 choose the distance mode, bits 4 and 3 hold the literal count and bits 2 to 0
// the match length less 2. Count, distance and length must be read in that order, since they share
// the pending nibble.
PackResult<ByteVec> decode_lzsa2_block(ByteSpan block, std::uint64_t expected) {
  if (expected == 0)
    return ByteVec{};
  auto reserved = reserved_output(expected);
  if (!reserved)
    return reserved;
  ByteVec out = std::move(*reserved);
  Lzsa2Reader in(block);
  std::uint64_t previous = 0; // no match yet
  // A nibble still pending at the block's end lets the loop run once more, and the token read then
  // fails with an error.
  while (!in.at_end() || in.pending()) {
    std::uint64_t token = 0;
    if (!in.byte(token))
      return in.ended();
    std::uint64_t literals = token >> 3 & 3u;
    if (literals == 3 && !in.count(3, literals))
      return in.ended();
    if (in.left() < literals)
      return in.ended();
    if (out.size() + literals > expected)
      return too_large(out.size() + literals, expected);
    copy_literals(out, block, in.pos(), literals);
    in.skip(literals);
    if (out.size() == expected)
      break;

    std::uint64_t distance = 0;
    std::uint64_t x = 0;
    std::uint64_t b = 0;
    // Mode 1 reaches 1 to 16, mode 2 17 to 4112 and mode 3 273 to 4368. With x = 1 and b = 2, mode
    // 2 gives 275 and mode 3 gives 531.
    switch (token >> 5) {
    case 0:
      if (previous == 0)
        return corrupt(in.pos(), "rep-match without previous offset");
      distance = previous;
      break;
    case 1:
      if (!in.nibble(x))
        return in.ended();
      distance = x + 1;
      break;
    case 2:
    case 3:
      if (!in.nibble(x) || !in.byte(b))
        return in.ended();
      distance = x * 256 + b + ((token >> 5) == 2 ? 17 : 273);
      break;
    case 4:
      if (!in.u16(distance))
        return in.ended();
      if (distance == 0)
        return corrupt(in.pos(), "invalid 16-bit match offset 0");
      break;
    default:
      return corrupt(in.pos(), "unsupported offset mode in token");
    }
    if (distance > out.size())
      return corrupt(in.pos(), "match offset out of bounds");
    // Never 0 here, so 0 can keep meaning that no match came before. The output only grows, so a
    // repeated distance stays in range.
    previous = distance;

    std::uint64_t length = (token & 7u) + 2;
    // Token values 0 to 6 mean 2 to 8; 7 discards the sum above and counts from 9.
    if ((token & 7) == 7 && !in.count(9, length))
      return in.ended();
    if (out.size() + length > expected)
      return too_large(out.size() + length, expected);
    copy_match(out, distance, length);
    if (out.size() >= expected)
      break;
  }
  return out;
}

bool is_lzs1_header(ByteSpan data) { return has_magic_at(data, 0, "LZS1"); }
bool is_lzs2_header(ByteSpan data) { return has_magic_at(data, 0, "LZS2"); }

PackResult<LzsaHeader> parse_lzsa_header(ByteSpan data) {
  if (data.size() < kLzsaHeaderLen)
    return std::unexpected(
        PackError(HeaderTooShort{kLzsaHeaderLen, data.size()}));
  // Refers to a string literal, not to data, so it stays valid after the input is gone.
  std::string_view magic;
  if (is_lzs1_header(data)) {
    magic = "LZS1";
  } else if (is_lzs2_header(data)) {
    magic = "LZS2";
  } else {
    return std::unexpected(PackError(MagicMismatch{0}));
  }
  return LzsaHeader{magic, be32_at(data, 4), be32_at(data, 8)};
}

PackResult<ByteVec> depack_lzsa1_data(ByteSpan data) {
  return depack_lzsa1_data_limited(data, kDefaultDepackLimit);
}
PackResult<ByteVec> depack_lzsa2_data(ByteSpan data) {
  return depack_lzsa2_data_limited(data, kDefaultDepackLimit);
}

PackResult<ByteVec> depack_lzsa1_data_limited(ByteSpan data,
                                              std::uint64_t limit) {
  return depack_data(data, "LZS1", limit, decode_lzsa1_block);
}

PackResult<ByteVec> depack_lzsa2_data_limited(ByteSpan data,
                                              std::uint64_t limit) {
  return depack_data(data, "LZS2", limit, decode_lzsa2_block);
}

// The sizes are the header's claims: the block is neither decoded nor measured, so a cut one is
// still identified. The version text is taken as given and not compared with the magic.
PackResult<PackMetadata> identify_lzsa_data(ByteSpan data,
                                            std::string_view version) {
  auto header = parse_lzsa_header(data);
  if (!header)
    return std::unexpected(std::move(header.error()));
  PackMetadata m;
  m.packed_len = header->block_len;
  m.unpacked_len = header->unpacked_len;
  m.header_len = kLzsaHeaderLen;
  m.version = std::string(version);
  m.packer_metadata = LzsaMetadata{header->unpacked_len, header->block_len};
  m.family = "lzsa";
  m.codec = "lzsa";
  m.input_len = data.size();
  return m;
}

} // namespace vq::pack
