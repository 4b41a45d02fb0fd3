#include <array>
#include <limits>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "packers/atomik/tables.hpp"
#include "vq/pack/packers/atomik.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kStart = 12;  // the first stream byte
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kTrailerText = "ATOM unpacked length is smaller than its fixed trailer";
constexpr std::string_view kExhausted = "packed bitstream exhausted";

// A window of 8 or 16 bits whose lowest set bit marks the end of its data;
// refills and literal bytes come from one position moving down to offset 12.
class Reader {
 public:
  Reader(ByteSpan blob, std::uint64_t p, std::uint32_t buf, unsigned width, std::uint64_t exhausted_offset)
      : blob_(blob), p_(p), buf_(buf), width_(width), fixed_offset_(exhausted_offset) {}

  PackResult<unsigned> bit() {
    const std::uint32_t mask = (1u << width_) - 1;
    const std::uint32_t top = buf_ >> (width_ - 1);
    const std::uint32_t t = (buf_ << 1) & mask;
    if (t != 0) {
      buf_ = t;
      return top;
    }
    const unsigned step = width_ / 8;
    if (p_ < kStart + step) return corrupt(fixed_offset_ == kAllOnes ? p_ : fixed_offset_, kExhausted);
    std::uint32_t w = 0;
    for (unsigned i = 1; i <= step; ++i) w = (w << 8) | blob_[p_ - i];
    p_ -= step;
    buf_ = ((w << 1) + top) & mask;
    return w >> (width_ - 1);
  }

  PackResult<std::uint32_t> bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      VQ_PACK_TRY(b, bit());
      v = (v << 1) | b;
    }
    return v;
  }

  // One byte from below the position (the 3.5 stream reads header bytes so).
  PackResult<std::uint8_t> byte() {
    if (p_ <= kStart) return corrupt(p_, kExhausted);
    return blob_[--p_];
  }

  std::uint64_t pos() const { return p_; }
  void set_pos(std::uint64_t p) { p_ = p; }
  std::uint32_t buffer() const { return buf_; }
  ByteSpan blob() const { return blob_; }

 private:
  ByteSpan blob_;
  std::uint64_t p_;
  std::uint32_t buf_;
  unsigned width_;
  std::uint64_t fixed_offset_;
};

struct LiteralCount {
  std::uint32_t count;
  bool long_form;
};

PackResult<LiteralCount> literal_count(Reader& r) {
  std::uint32_t ones = 0;
  while (ones < 12) {
    VQ_PACK_TRY(b, r.bit());
    if (b == 0) return LiteralCount{ones, false};
    ++ones;
  }
  VQ_PACK_TRY(v, r.bits(8));
  if (v != 0) return LiteralCount{11 + v, false};
  VQ_PACK_TRY(h, r.bits(3));
  VQ_PACK_TRY(l, r.bits(16));
  return LiteralCount{11 + h * 65536 + l, true};
}

// m of the 3.1 length code, after `ones` leading ones were read already.
PackResult<std::uint32_t> length_value(Reader& r, std::uint32_t ones) {
  while (ones < 7) {
    VQ_PACK_TRY(b, r.bit());
    if (b == 0) return ones;
    ++ones;
  }
  VQ_PACK_TRY(v, r.bits(4));
  if (v != 0) return 6 + v;
  VQ_PACK_TRY(w, r.bits(8));
  if (w != 0) return 21 + w;
  VQ_PACK_TRY(x, r.bits(14));
  return 276 + x;
}

PackResult<std::uint32_t> offset_code(Reader& r, const ClassTable& table) {
  VQ_PACK_TRY(s, r.bits(3));
  VQ_PACK_TRY(e, r.bits(table[s].bits));
  return table[s].base + e;
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// Packed-pixel words (pixel i in nibble i of the four words, top nibble
// first) become bitplane words (bit 3 - j of every pixel in plane j).
void restore_group(std::uint8_t* g) {
  std::uint16_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>((g[2 * i] << 8) | g[2 * i + 1]);
  std::uint16_t plane[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    const unsigned v = (w[i / 4] >> (12 - 4 * (i % 4))) & 0xFu;
    for (int j = 0; j < 4; ++j) {
      if ((v >> (3 - j)) & 1u) plane[j] = static_cast<std::uint16_t>(plane[j] | (0x8000u >> i));
    }
  }
  for (int j = 0; j < 4; ++j) {
    g[2 * j] = static_cast<std::uint8_t>(plane[j] >> 8);
    g[2 * j + 1] = static_cast<std::uint8_t>(plane[j]);
  }
}

constexpr std::uint64_t kBody = 32000;

void restore_body(std::span<std::uint8_t> buffer, std::uint64_t at) {
  for (std::uint64_t g = 0; g < kBody; g += 8) restore_group(buffer.data() + at + g);
}

// The trailer of the "ATOM" image: entries below the count word.
PackResult<void> restore_atom(std::span<std::uint8_t> buffer, std::uint64_t u, std::uint64_t n,
                              std::string_view prefix) {
  const auto fail = [&](std::uint64_t offset, std::string_view what) {
    return corrupt(offset, std::string(prefix) + " " + std::string(what));
  };
  const std::uint64_t capacity = buffer.size();
  if (n > (kAllOnes - 2) / 4 || u < 4 * n + 2) return fail(kAllOnes, "picture trailer exceeds decoded output");
  const std::uint64_t d = u - 4 * n - 2;
  if (n > d / kBody) return fail(d, "picture body extends past the decoded output");
  for (std::uint64_t i = 1; i <= n; ++i) {
    if (u < 4 * i + 2) return fail(kAllOnes, "picture trailer position underflows");
    const std::uint64_t e = u - 2 - 4 * i;
    if (e + 4 > capacity) return fail(e, "picture offset out of bounds");
    const std::uint64_t o = be32_at(buffer, e);
    if (o % 2 != 0) return fail(e, "picture offset is not word-aligned");
    if (o + kBody > d) return fail(e, "picture body extends past the decoded output");
    if (o + kBody > capacity) return fail(e, "picture body out of bounds");
    restore_body(buffer, o);
  }
  return {};
}

// Match copy from the bytes above: position r - 1 - k takes r + o - k.
PackResult<void> copy_match(std::span<std::uint8_t> buf, std::uint64_t& r, std::uint64_t length, std::uint64_t o,
                            std::uint64_t bound, std::string_view outside) {
  for (std::uint64_t k = 0; k < length; ++k) {
    const std::uint64_t src = r + o - k;
    if (src >= bound) return corrupt(src, outside);
    buf[r - 1 - k] = buf[src];
  }
  r -= length;
  return {};
}

}  // namespace

PackResult<AtomikHeader> parse_atomik_v31_header(ByteSpan blob) {
  VQ_PACK_TRY(u, bytes_read_be_u32(blob, 4));
  VQ_PACK_TRY(p, bytes_read_be_u32(blob, 8));
  if (blob.size() < std::uint64_t{p} + 12) return corrupt(8, "packed payload length exceeds blob size");
  return AtomikHeader{u, p};
}

PackResult<AtomikHeader> parse_atomik_header(ByteSpan blob) {
  VQ_PACK_TRY(magic, bytes_read_be_u32(blob, 0));
  if (magic != kAtomMagic) return std::unexpected(PackError(MagicMismatch{0}));
  return parse_atomik_v31_header(blob);
}

PackResult<AtomikHeader> parse_atomik_v35_header(ByteSpan blob) {
  VQ_PACK_TRY(magic, bytes_read_be_u32(blob, 0));
  if (magic != kAtm5Magic) return std::unexpected(PackError(MagicMismatch{0}));
  return parse_atomik_v31_header(blob);
}

bool is_atomik_magic(ByteSpan blob) {
  auto magic = bytes_read_be_u32(blob, 0);
  return magic && (*magic == kAtomMagic || *magic == kAtm5Magic);
}

PackResult<std::uint64_t> atomik_length_before_count(std::uint64_t unpacked) {
  if (unpacked < 2) return corrupt(4, kTrailerText);
  return unpacked - 2;
}

PackResult<std::uint64_t> atomik_v33_data_length(std::uint64_t unpacked, std::uint64_t count) {
  if (count >= (std::uint64_t{1} << 62)) return corrupt(4, "Atomik 3.3 picture trailer length overflows usize");
  if (unpacked < 4 * count + 2) return corrupt(4, kTrailerText);
  return static_cast<std::uint32_t>(unpacked - 4 * count - 2);
}

PackResult<void> atomik_v31_restore_picture(std::span<std::uint8_t> buffer, std::uint64_t unpacked,
                                            std::uint64_t count) {
  return restore_atom(buffer, unpacked, count, "Atomik 3.1");
}

PackResult<void> atomik_v33_restore_picture(std::span<std::uint8_t> buffer, std::uint64_t unpacked,
                                            std::uint64_t count) {
  return restore_atom(buffer, unpacked, count, "Atomik 3.3");
}

PackResult<void> atomik_v35_restore_picture(std::span<std::uint8_t> buffer, std::uint64_t u, std::uint64_t n) {
  if (n == 0) return {};
  const std::uint64_t capacity = buffer.size();
  if (n > kAllOnes / 4 || u < 4 * n) return corrupt(kAllOnes, "picture trailer exceeds decoded output");
  const std::uint64_t d = u - 4 * n;
  if (n > d / kBody) return corrupt(d, "picture body extends past the decoded output");
  for (std::uint64_t i = 1; i <= n; ++i) {
    if (u < 4 * i) return corrupt(kAllOnes, "picture trailer position underflows");
    const std::uint64_t e = u - 4 * i;
    if (e + 4 > capacity) return corrupt(e, "picture offset trailer out of bounds");
    const std::uint64_t o = be32_at(buffer, e);
    if (o % 2 != 0) return corrupt(e, "picture offset is not word-aligned");
    if (o + kBody > d) return corrupt(e, "picture body extends past the decoded output");
    if (o + kBody > capacity) return corrupt(e, "picture body out of bounds");
    restore_body(buffer, o);
  }
  return {};
}

namespace {

// The smallest data length U allows (the largest trailer taken off) must
// fit the limit before the working buffer is made.
PackResult<void> early_limit(std::uint64_t u, std::uint64_t limit) {
  constexpr std::uint64_t kLargestTrailer = 2 + 4 * 65535;
  const std::uint64_t least = u > kLargestTrailer ? u - kLargestTrailer : 0;
  if (least > limit) return std::unexpected(PackError(OutputTooLarge{least, limit}));
  return {};
}

// The count word, the data length and the picture restore of a decoded
// "ATOM" image; the data bytes are handed back.
PackResult<ByteVec> finish_atom(ByteVec buffer, std::uint64_t u, std::uint64_t limit, bool v31) {
  const std::uint64_t n = be16(buffer, u - 2);
  VQ_PACK_TRY(d, atomik_v33_data_length(u, n));
  if (d > limit) return std::unexpected(PackError(OutputTooLarge{d, limit}));
  if (n != 0) {
    auto restored = v31 ? atomik_v31_restore_picture(buffer, u, n) : atomik_v33_restore_picture(buffer, u, n);
    if (!restored) return std::unexpected(restored.error());
  }
  buffer.resize(d);
  return buffer;
}

}  // namespace

PackResult<ByteVec> depack_atomik_v31(ByteSpan blob, std::uint64_t limit) {
  VQ_PACK_TRY(header, parse_atomik_header(blob));
  const std::uint64_t u = header.unpacked_len;
  const std::uint64_t p_len = header.packed_len;
  if (u == 0) return ByteVec{};
  if (u == 1) return corrupt(4, kTrailerText);
  if (auto ok = early_limit(u, limit); !ok) return std::unexpected(ok.error());
  ByteVec buf(u + kAtomikSlack, 0);
  std::uint64_t r = u;
  if (p_len < 2) return corrupt(12 + p_len, kExhausted);
  const std::uint64_t end = 12 + p_len;
  Reader reader(blob, end - 2, (std::uint32_t{blob[end - 1]} << 8) | blob[end - 2], 16, kAllOnes);
  for (;;) {
    VQ_PACK_TRY(c, literal_count(reader));
    if (c.count > 0) {
      if (c.count > r) return corrupt(r, "literal run overflows output buffer");
      if (reader.pos() < std::uint64_t{c.count} + 12) return corrupt(reader.pos(), "literal run exhausts packed data");
      for (std::uint64_t k = 0; k < c.count; ++k) buf[r - 1 - k] = blob[reader.pos() - 1 - k];
      reader.set_pos(reader.pos() - c.count);
      r -= c.count;
    }
    if (reader.pos() <= kStart && reader.buffer() == 0x8000) break;
    VQ_PACK_TRY(m, length_value(reader, 0));
    VQ_PACK_TRY(o, offset_code(reader, m == 0 ? kShortClasses : kLongClasses));
    const std::uint64_t length = std::uint64_t{m} + 2;
    if (r < length) return corrupt(r, "match run overflows output buffer");
    if (auto ok = copy_match(buf, r, length, o, u + 2,
                             "match offset exceeds the decoded buffer and two zero lookahead bytes");
        !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (r != 0) return corrupt(r, "depack completed without filling the entire output buffer");
  return finish_atom(std::move(buf), u, limit, true);
}

PackResult<ByteVec> depack_atomik_v33_stream(ByteSpan blob, std::uint64_t u, std::uint64_t p_len,
                                            std::uint64_t* unfilled) {
  if (p_len == 0) return corrupt(8, "non-empty output has no packed payload");
  if (p_len + 11 >= blob.size()) return corrupt(p_len + 11, "packed byte out of bounds");
  ByteVec buf(u + kAtomikSlack, 0);
  const std::uint64_t bound = buf.size();
  std::uint64_t r = u;
  const std::uint64_t end = 12 + p_len;
  Reader reader(blob, end - 1, blob[end - 1], 8, kStart);
  static constexpr std::uint8_t kConstants[] = {0x60, 0x20, 0x10, 0x08};
  for (;;) {
    VQ_PACK_TRY(c, literal_count(reader));
    // The authored loop copies a long run with a word counter: such a count
    // modulo 65536 of 0 or above 32768 copies nothing.
    const std::uint32_t low = c.count % 65536;
    const bool skipped = c.long_form && (low == 0 || low > 32768);
    if (c.count > 0 && !skipped) {
      if (c.count > r) return corrupt(r, "literal run exceeds decoded output");
      for (std::uint32_t k = 0; k < c.count; ++k) {
        if (reader.pos() <= kStart) return corrupt(kStart, kExhausted);
        reader.set_pos(reader.pos() - 1);
        buf[--r] = blob[reader.pos()];
      }
    }
    if (reader.pos() == kStart && reader.buffer() == 0x80) break;
    VQ_PACK_TRY(first, reader.bit());
    if (first == 0) {
      VQ_PACK_TRY(s, reader.bits(3));
      if (s <= 4) {
        VQ_PACK_TRY(e, reader.bits(kShortClasses[s].bits));
        if (r < 2) return corrupt(r, "match length exceeds decoded output");
        if (auto ok = copy_match(buf, r, 2, kShortClasses[s].base + e, bound, "match source is outside the output"); !ok) {
          return std::unexpected(ok.error());
        }
        continue;
      }
      VQ_PACK_TRY(d, reader.bits(2));
      if (r == 0) return corrupt(0, "literal output underflows");
      if (s == 7) {
        buf[r - 1] = kConstants[d];
        --r;
      } else if (auto ok = copy_match(buf, r, 1, (s == 5 ? 0 : 4) + d, bound, "match source is outside the output");
                 !ok) {
        return std::unexpected(ok.error());
      }
      continue;
    }
    VQ_PACK_TRY(m, length_value(reader, 1));
    VQ_PACK_TRY(o, offset_code(reader, kLongClasses));
    const std::uint64_t length = std::uint64_t{m} + 2;
    if (length > r) return corrupt(r, "match length exceeds decoded output");
    if (auto ok = copy_match(buf, r, length, o, bound, "match source is outside the output"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (unfilled != nullptr) *unfilled = r;
  return buf;
}

namespace {

// `whole`: a stream that leaves the image's front unwritten is refused.
PackResult<ByteVec> depack_v33_container(ByteSpan blob, std::uint64_t limit, bool whole) {
  VQ_PACK_TRY(header, parse_atomik_header(blob));
  const std::uint64_t u = header.unpacked_len;
  if (u <= 1) return corrupt(4, kTrailerText);
  if (auto ok = early_limit(u, limit); !ok) return std::unexpected(ok.error());
  if (u == 2) return ByteVec{};
  std::uint64_t unfilled = 0;
  VQ_PACK_TRY(buf, depack_atomik_v33_stream(blob, u, header.packed_len, &unfilled));
  if (whole && unfilled != 0) return corrupt(unfilled, "depack completed without filling the entire output buffer");
  return finish_atom(std::move(buf), u, limit, false);
}

}  // namespace

PackResult<ByteVec> depack_atomik_v33(ByteSpan blob, std::uint64_t limit) {
  return depack_v33_container(blob, limit, false);
}

PackResult<ByteVec> depack_atomik_v33_whole(ByteSpan blob, std::uint64_t limit) {
  return depack_v33_container(blob, limit, true);
}

PackResult<ByteVec> depack_atomik_v35(ByteSpan blob, std::uint64_t limit) {
  VQ_PACK_TRY(header, parse_atomik_v35_header(blob));
  const std::uint64_t u = header.unpacked_len;
  const std::uint64_t p_len = header.packed_len;
  const std::uint64_t n = p_len == 0 ? 0 : blob[12 + p_len - 1];
  if (u < 4 * n) return corrupt(7, "picture trailer is larger than the decoded output");
  const std::uint64_t d = u - 4 * n;
  if (d > limit) return std::unexpected(PackError(OutputTooLarge{d, limit}));
  if (d == 0) return ByteVec{};
  if (p_len == 0) return corrupt(8, "non-empty output has no packed payload");
  if (p_len == 1) return corrupt(12, kExhausted);
  ByteVec buf(u + kAtomikSlack, 0);
  const std::uint64_t bound = buf.size();
  std::uint64_t r = u;
  Reader reader(blob, 12 + p_len - 2, blob[12 + p_len - 2], 8, kAllOnes);

  bool odd_nibbles = false;
  std::uint8_t g = 0;
  std::array<std::uint8_t, 7> t{};
  bool table = false;
  std::array<std::uint8_t, 16> bytes{};
  std::uint32_t threshold = 0;
  const auto rebuild_t = [&] {
    std::size_t k = 0;
    // Seven of the eight odd nibbles: g leaves out one, or none when even.
    for (unsigned v = 1; v <= 15 && k < t.size(); v += 2) {
      if (v != g) t[k++] = static_cast<std::uint8_t>(v);
    }
  };
  const auto offset = [&](unsigned s) -> PackResult<std::uint32_t> {
    const OffsetClass& c = kLongClasses[s];
    if (!odd_nibbles) {
      VQ_PACK_TRY(e, reader.bits(c.bits));
      return c.base + e;
    }
    VQ_PACK_TRY(h, reader.bits(c.bits - 4));
    VQ_PACK_TRY(z, reader.bits(3));
    std::uint32_t y = 0;
    if (z < 7) {
      y = t[z];
    } else {
      VQ_PACK_TRY(even, reader.bit());
      if (even == 0) {
        y = g;
      } else {
        VQ_PACK_TRY(a, reader.bits(3));
        y = 2 * a;
      }
    }
    return c.base + 16 * h + y;
  };
  const auto put = [&](std::uint8_t v) -> PackResult<void> {
    if (r == 0) return corrupt(0, "literal output underflows");
    buf[--r] = v;
    return {};
  };

  for (;;) {
    VQ_PACK_TRY(f1, reader.bit());
    odd_nibbles = f1 == 1;
    if (odd_nibbles) {
      VQ_PACK_TRY(gv, reader.byte());
      g = gv;
      rebuild_t();
    }
    VQ_PACK_TRY(f2, reader.bit());
    table = f2 == 1;
    if (table) {
      for (auto& b : bytes) {
        VQ_PACK_TRY(v, reader.byte());
        b = v;
      }
    }
    VQ_PACK_TRY(x, reader.byte());
    threshold = x;
    VQ_PACK_TRY(k_hi, reader.byte());
    VQ_PACK_TRY(k_lo, reader.byte());
    const std::uint64_t k = (std::uint64_t{k_hi} << 8) | k_lo;
    if (k > r) return corrupt(kAllOnes, "chunk frequency exceeds decoded output");
    const std::uint64_t chunk_end = r - k;
    while (r != chunk_end) {
      VQ_PACK_TRY(token, reader.bit());
      if (token == 0) {
        VQ_PACK_TRY(v, reader.byte());
        if (auto ok = put(v); !ok) return std::unexpected(ok.error());
        continue;
      }
      std::uint32_t zeros = 0;
      std::uint32_t n_len = 0;
      for (;;) {
        VQ_PACK_TRY(b, reader.bit());
        if (b == 1) {
          n_len = zeros;
          break;
        }
        if (++zeros == threshold + 1) {
          VQ_PACK_TRY(v, reader.bits(4));
          if (v != 0) {
            n_len = threshold + v;
            break;
          }
          VQ_PACK_TRY(w, reader.bits(8));
          if (w != 0) {
            n_len = threshold + 15 + w;
            break;
          }
          VQ_PACK_TRY(xv, reader.bits(14));
          n_len = threshold + 270 + xv;
          break;
        }
      }
      unsigned s = 0;
      if (n_len == 0) {
        VQ_PACK_TRY(short_literal, reader.bit());
        if (short_literal == 1) {
          VQ_PACK_TRY(v, reader.bits(4));
          const int sv = v >= 8 ? static_cast<int>(v) - 16 : static_cast<int>(v);
          const std::uint8_t value = table ? bytes[v] : static_cast<std::uint8_t>(buf[r] - sv);
          if (auto ok = put(value); !ok) return std::unexpected(ok.error());
          continue;
        }
        VQ_PACK_TRY(sel, reader.bits(2));
        s = sel;
      } else {
        VQ_PACK_TRY(sel, reader.bits(3));
        s = sel;
      }
      VQ_PACK_TRY(o, offset(s));
      const std::uint64_t length = std::uint64_t{n_len} + 2;
      if (length > r) return corrupt(r, "match length exceeds decoded output");
      if (auto ok = copy_match(buf, r, length, o, bound, "match source is outside the output"); !ok) {
        return std::unexpected(ok.error());
      }
    }
    if (reader.pos() == kStart) break;
  }
  if (auto ok = atomik_v35_restore_picture(buf, u, n); !ok) return std::unexpected(ok.error());
  buf.resize(d);
  return buf;
}

}  // namespace vq::pack
