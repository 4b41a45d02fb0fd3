// The SPv3 container and its backward decoder. The 68000 original decodes
// in place: the seed stands in for the header as the lowest 16 bytes of
// the stream and is the first content of the output's lowest 16 bytes, all
// of its tables live in one 4096-byte work table, and it stops when the
// input is used up. The decoder below keeps those rules, the table
// overlaps of a tree of more than 64 pairs included.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <string_view>
#include <utility>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {
namespace {

using pack_errors::CorruptInput;
using pack_errors::HeaderTooShort;

constexpr std::uint64_t kSpv3HeaderLen = 16;
constexpr std::uint64_t kSpv3SeedLen = 16;
constexpr std::size_t kSpv3TailLen = 512;
constexpr std::size_t kSpv3TableLen = 4096;

// Work-table positions.
constexpr std::size_t kSpv3G = 1;
constexpr std::size_t kSpv3Escape = 4;
constexpr std::size_t kSpv3TemplateA = 12;
constexpr std::size_t kSpv3TemplateB = 14;
constexpr std::size_t kSpv3TreeRoot = 270;
constexpr std::size_t kSpv3TreeTop = 272;
constexpr std::size_t kSpv3Literals = 273;
constexpr std::uint64_t kSpv3LiteralIndexMax = kSpv3TableLen - 1 - kSpv3Literals;

// Widths and bases of the distance classes: commands 1 to 6, command 7.
constexpr std::array<unsigned, 8> kSpv3WideWidth = {5, 6, 8, 9, 10, 11, 12, 13};
constexpr std::array<std::uint32_t, 8> kSpv3WideBase = {0, 32, 96, 352, 864, 1888, 3936, 8032};
constexpr std::array<unsigned, 8> kSpv3PairWidth = {4, 5, 6, 8, 9, 10, 11, 12};
constexpr std::array<std::uint32_t, 8> kSpv3PairBase = {0, 16, 48, 112, 368, 880, 1904, 3952};

std::unexpected<PackError> spv3_corrupt(std::uint64_t offset, std::string_view detail) {
  return std::unexpected(PackError(CorruptInput{offset, std::string(detail)}));
}

#define SPV3_TRY(var, expr)                                   \
  auto var = (expr);                                          \
  if (!var) return std::unexpected(std::move(var.error()))

class Spv3Decoder {
 public:
  Spv3Decoder(ByteVec& container, std::uint64_t stream_len, ByteVec& out)
      : v_(&container), v_len_(stream_len), pos_(stream_len), out_(out), w_(out.size()) {}

  PackResult<void> run() {
    if (pos_ < 2) return spv3_corrupt(pos_, "packed word read out of bounds");
    if (auto r = preamble(); !r) return r;
    if (auto r = tree(); !r) return r;
    SPV3_TRY(last, byte());
    if (auto r = put(*last); !r) return r;
    while (pos_ > kSpv3TailLen) {
      if (auto r = speed3_decode_command(); !r) return r;
    }
    if (pos_ == 0) return spv3_corrupt(0, "packed bitstream exhausted");
    if (auto r = bridge(); !r) return r;
    do {
      if (auto r = speed3_decode_command(); !r) return r;
    } while (pos_ != 0);
    if ((mode_ & 0x8000) != 0) speed3_low_res_inverse(out_);
    // The original returns the buffer whatever it holds; an output the
    // stream never reached is a truncated stream here.
    if (w_ != 0) return spv3_corrupt(w_, "Speed3 stream ended before the output was complete");
    return {};
  }

 private:
  // ---- the stream ----

  PackResult<std::uint8_t> byte() {
    if (pos_ == 0) return spv3_corrupt(0, "packed bitstream exhausted");
    --pos_;
    if (pos_ >= v_->size()) return spv3_corrupt(pos_, "packed byte out of bounds");
    return (*v_)[pos_];
  }

  PackResult<unsigned> bit() {
    const unsigned out = r_ >> 7;
    const auto shifted = static_cast<std::uint8_t>(r_ << 1);
    if (shifted != 0) {
      r_ = shifted;
      return out;
    }
    SPV3_TRY(d, byte());
    r_ = static_cast<std::uint8_t>((*d << 1) | out);
    return static_cast<unsigned>(*d >> 7);
  }

  // The tree walk reads a register without a marker as 0 bits forever.
  PackResult<unsigned> walk_bit() {
    if (r_ == 0) return 0u;
    return bit();
  }

  PackResult<std::uint32_t> bits(unsigned count) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
      SPV3_TRY(b, bit());
      v = (v << 1) | *b;
    }
    return v;
  }

  // k + 1 bits; from k = 7 on the top 8 come from a raw byte. A width the
  // stream names past 40 bits saturates there: no caller takes such a value
  // (a literal index refuses it, a length or distance is never that wide).
  PackResult<std::uint64_t> speed3_read_value(unsigned k) {
    std::uint64_t v = 0;
    unsigned count = k + 1;
    if (k >= 7) {
      SPV3_TRY(top, byte());
      v = *top;
      count = k - 7;
    }
    for (unsigned i = 0; i < count; ++i) {
      SPV3_TRY(b, bit());
      v = std::min<std::uint64_t>((v << 1) | *b, std::uint64_t{1} << 40);
    }
    return v;
  }

  // The bit goes back to the head of the register; a full register goes
  // back into the stream as a byte, read again next.
  PackResult<void> push_back(unsigned b) {
    const bool full = (r_ & 1) != 0;
    r_ = static_cast<std::uint8_t>((b << 7) | (r_ >> 1));
    if (!full) return {};
    if (pos_ >= v_len_ || pos_ >= v_->size()) return spv3_corrupt(pos_, "packed bitstream push out of bounds");
    (*v_)[pos_] = r_;
    ++pos_;
    r_ = 0x80;
    return {};
  }

  // Below 512 the stream continues in a buffer that holds the seed in
  // place of the header; the byte just below the position is the one a
  // push may have rewritten. Below 16 the container buffer holds the
  // header there, which no push can have touched (pushes come from
  // commands, and every command so far began above 512): the seed's byte
  // stays, so that every byte read is the stream's own.
  PackResult<void> bridge() {
    tail_.assign(kSpv3TailLen, 0);
    const ByteVec& c = *v_;
    std::copy_n(c.begin() + static_cast<std::ptrdiff_t>(v_len_), kSpv3SeedLen, tail_.begin());
    // The container buffer is zero beyond packed_len and holds 512 bytes.
    std::copy(c.begin() + static_cast<std::ptrdiff_t>(kSpv3SeedLen), c.begin() + static_cast<std::ptrdiff_t>(kSpv3TailLen),
              tail_.begin() + static_cast<std::ptrdiff_t>(kSpv3SeedLen));
    const std::uint64_t carried = pos_ - 1;
    if (carried >= tail_.size() || carried >= c.size()) return spv3_corrupt(pos_, "Speed3 preamble bridge out of bounds");
    if (carried >= kSpv3SeedLen) tail_[carried] = c[carried];
    v_ = &tail_;
    v_len_ = kSpv3TailLen;
    return {};
  }

  // ---- the work table ----

  std::uint16_t word_at(std::size_t at) const {
    return static_cast<std::uint16_t>((table_[at] << 8) | table_[at + 1]);
  }

  PackResult<void> set_word(std::size_t at, std::uint16_t w) {
    if (at + 1 >= kSpv3TableLen) return spv3_corrupt(at, "Speed3 scratch write out of bounds");
    table_[at] = static_cast<std::uint8_t>(w >> 8);
    table_[at + 1] = static_cast<std::uint8_t>(w);
    return {};
  }

  PackResult<void> preamble() {
    // The mode word lies big-endian below P: its low byte is read first.
    SPV3_TRY(lo, byte());
    SPV3_TRY(hi, byte());
    mode_ = static_cast<std::uint16_t>((*hi << 8) | *lo);
    SPV3_TRY(a, byte());
    SPV3_TRY(b, byte());
    SPV3_TRY(g, byte());
    SPV3_TRY(n, byte());
    escape_ = *lo;
    const std::uint64_t entries = std::uint64_t{*n} + 1;
    if (pos_ < entries) return spv3_corrupt(pos_, "Speed3 literal table underflow");
    pos_ -= entries;
    std::copy_n(v_->begin() + static_cast<std::ptrdiff_t>(pos_), entries,
                table_.begin() + static_cast<std::ptrdiff_t>(kSpv3Literals));
    SPV3_TRY(x, byte());
    table_[kSpv3TreeTop] = *x;
    if (*x != 0) {
      pairs_ = std::uint32_t{*x} + 1;
    } else {
      SPV3_TRY(k, byte());
      pairs_ = std::uint32_t{*k} + 1;
    }
    SPV3_TRY(r, byte());
    r_ = *r;

    table_[0] = 0;
    table_[kSpv3G] = *g;
    table_[kSpv3Escape] = escape_;
    std::uint8_t odd = 1;
    for (std::size_t i = 1; i < 8; ++i, odd += 2) {
      if (odd == escape_) odd += 2;
      table_[kSpv3Escape + i] = odd;
    }
    table_[kSpv3TemplateA] = *a;
    table_[kSpv3TemplateA + 1] = 0x10;
    table_[kSpv3TemplateB] = *b;
    table_[kSpv3TemplateB + 1] = 0x10;
    return {};
  }

  // Pairs are listed level by level: the children of the j-th inner node
  // are pair j, whose "1" child lies 4j below the root's.
  PackResult<void> tree() {
    tree_ptr_ = kSpv3TreeTop;
    inner_ = 0;
    for (std::uint64_t node = 0; node < std::uint64_t{pairs_} * 2; ++node) {
      if (auto r = speed3_read_tree_node(); !r) return r;
    }
    return {};
  }

  // One node word, written 2 below the last one.
  PackResult<void> speed3_read_tree_node() {
    if (tree_ptr_ < 2) return spv3_corrupt(tree_ptr_, "Speed3 tree pointer underflow");
    SPV3_TRY(kind, bit());
    std::uint16_t word = 0;
    tree_ptr_ -= 2;
    if (*kind == 0) {
      ++inner_;
      const long target = static_cast<long>(kSpv3TreeRoot) - 4 * static_cast<long>(inner_);
      word = static_cast<std::uint16_t>(target - static_cast<long>(tree_ptr_));
    } else {
      SPV3_TRY(x, bits(3));
      SPV3_TRY(y, bits(3));
      if (*x != 0) {
        word = static_cast<std::uint16_t>((*y << 9) | (*x << 1));
      } else {
        // Read now: pairs past the 64th lie over the templates.
        const std::uint16_t t = word_at(*y == 0 ? kSpv3TemplateA : kSpv3TemplateB);
        word = static_cast<std::uint16_t>((t & 0xFF00) | ((t + 2 * *y) & 0xFF));
      }
    }
    return set_word(tree_ptr_, word);
  }

  // ---- the output ----

  PackResult<void> put(std::uint32_t v) {
    if (w_ == 0) return spv3_corrupt(0, "Speed3 output underflow");
    --w_;
    out_[w_] = static_cast<std::uint8_t>(v);
    return {};
  }

  PackResult<void> speed3_copy_match(std::uint64_t distance, std::uint64_t length) {
    if (length > w_) return spv3_corrupt(w_, "Speed3 match length exceeds decoded output");
    const std::uint64_t source = w_ + distance;
    if (source < w_) return spv3_corrupt(w_, "Speed3 match offset overflows output");
    if (source >= out_.size()) return spv3_corrupt(source, "Speed3 match source is outside the output");
    if (source + 1 < length) return spv3_corrupt(0, "Speed3 match source underflows");
    // From the top down, byte by byte: a distance of 0 repeats the last
    // byte written.
    std::uint8_t* o = out_.data();
    for (std::uint64_t i = 0; i < length; ++i) o[w_ - 1 - i] = o[source - i];
    w_ -= length;
    return {};
  }

  PackResult<std::uint64_t> speed3_read_distance(std::uint32_t cls, bool pair) {
    const unsigned width = pair ? kSpv3PairWidth[cls] : kSpv3WideWidth[cls];
    const std::uint32_t base = pair ? kSpv3PairBase[cls] : kSpv3WideBase[cls];
    SPV3_TRY(v, speed3_read_value(width - 1));
    std::uint64_t bits_read = *v;
    if (escape_ != 0) {
      const unsigned q = static_cast<unsigned>(bits_read & 15);
      if (q == 0) {
        bits_read |= table_[kSpv3Escape];
      } else if (q == 1) {
        SPV3_TRY(t, bits(3));
        bits_read = (bits_read & ~std::uint64_t{15}) | (*t * 2);
      } else {
        if (auto r = push_back(q & 1); !r) return std::unexpected(std::move(r.error()));
        const std::size_t entry = q >> 1;
        if (entry >= 8) return spv3_corrupt(entry, "Speed3 static table read out of bounds");
        bits_read = (bits_read & ~std::uint64_t{15}) | table_[kSpv3Escape + entry];
      }
    }
    return bits_read + base;
  }

  PackResult<void> literal(std::uint64_t index) {
    if (index > kSpv3LiteralIndexMax) return spv3_corrupt(kSpv3Literals + index, "Speed3 literal index out of bounds");
    return put(table_[kSpv3Literals + index]);
  }

  PackResult<void> speed3_decode_command() {
    std::size_t at = kSpv3TreeRoot;
    std::uint16_t word = 0;
    for (;;) {
      SPV3_TRY(b, walk_bit());
      if (*b == 0) {
        if (at < 2) return spv3_corrupt(at, "Speed3 tree pointer underflow");
        at -= 2;
      }
      word = word_at(at);
      if ((word & 0x8000) == 0) break;
      const long next = static_cast<long>(at) + static_cast<std::int16_t>(word);
      if (next < 0) return spv3_corrupt(at, "Speed3 tree jump underflow");
      at = static_cast<std::size_t>(next);
    }
    const unsigned c = (word & 0xFF) >> 1;
    const unsigned param = word >> 8;
    // A class past the eighth comes only from node words over the templates.
    const std::uint32_t cls = param >> 1;
    if (c >= 1 && c <= 7 && cls >= 8) return spv3_corrupt(cls, "Speed3 static table read out of bounds");
    switch (c) {
      case 0: return spv3_corrupt(pos_, "Speed3 command zero cannot be decoded");
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: {
        SPV3_TRY(d, speed3_read_distance(cls, false));
        return speed3_copy_match(*d, c + 2);
      }
      case 6: {
        SPV3_TRY(m, bits(4));
        std::uint64_t length = 0;
        if (*m != 0) {
          length = *m + 7;
        } else {
          SPV3_TRY(l, byte());
          if (*l != 0) {
            length = std::uint64_t{*l} + 22;
          } else {
            SPV3_TRY(wide, speed3_read_value(13));
            length = *wide + 278;
          }
        }
        SPV3_TRY(d, speed3_read_distance(cls, false));
        return speed3_copy_match(*d, length);
      }
      case 7: {
        SPV3_TRY(d, speed3_read_distance(cls, true));
        return speed3_copy_match(*d, 2);
      }
      case 8: {
        SPV3_TRY(n, speed3_read_value(param));
        return literal(*n + 1);
      }
      case 9: {
        SPV3_TRY(n, speed3_read_value(param));
        return literal(std::uint64_t{table_[kSpv3G]} + *n + 1);
      }
      case 10: return literal(0);
      case 11: {
        SPV3_TRY(v, bits(3));
        SPV3_TRY(s, bit());
        if (w_ >= out_.size()) return spv3_corrupt(w_, "Speed3 delta source out of bounds");
        const std::uint32_t prev = out_[w_];
        return put(*s == 0 ? prev + *v : prev + 256 - (*v + 1));
      }
      case 12: {
        SPV3_TRY(raw, byte());
        return put(*raw);
      }
      default: return spv3_corrupt(pos_, "Speed3 command out of range");
    }
  }

  ByteVec* v_;
  std::uint64_t v_len_;
  std::uint64_t pos_;
  ByteVec tail_;
  ByteVec& out_;
  std::uint64_t w_;
  std::uint8_t r_ = 0;
  std::uint16_t mode_ = 0;
  std::uint8_t escape_ = 0;
  std::uint32_t pairs_ = 0;
  std::size_t tree_ptr_ = 0;
  std::uint32_t inner_ = 0;
  std::array<std::uint8_t, kSpv3TableLen> table_{};
};

#undef SPV3_TRY

// The decoder core: the container buffer (zero-padded to 512 bytes), the
// stream's length P and the output with its seed in place.
PackResult<ByteVec> depack_speed3_v30(ByteVec container, std::uint64_t stream_len, ByteVec out) {
  Spv3Decoder decoder(container, stream_len, out);
  if (auto r = decoder.run(); !r) return std::unexpected(std::move(r.error()));
  return out;
}

}  // namespace

void speed3_low_res_inverse(std::span<std::uint8_t> bytes) {
  for (std::size_t g = 0; g + 8 <= bytes.size(); g += 8) {
    std::array<std::uint16_t, 4> u{};
    for (unsigned j = 0; j < 16; ++j) {
      const std::uint8_t pair = bytes[g + j / 2];
      const unsigned field = j % 2 == 0 ? pair >> 4 : pair & 15u;
      for (unsigned p = 0; p < 4; ++p) {
        u[p] = static_cast<std::uint16_t>(u[p] | (((field >> (3 - p)) & 1u) << (15 - j)));
      }
    }
    for (unsigned p = 0; p < 4; ++p) {
      bytes[g + 2 * p] = static_cast<std::uint8_t>(u[p] >> 8);
      bytes[g + 2 * p + 1] = static_cast<std::uint8_t>(u[p]);
    }
  }
}

bool is_spv3(ByteSpan input) {
  return input.size() >= 4 && input[0] == 'S' && input[1] == 'P' && input[2] == 'v' && input[3] == '3';
}

PackResult<Spv3Header> parse_spv3_header(ByteSpan input) {
  if (input.size() < 4) return std::unexpected(PackError(HeaderTooShort{4, input.size()}));
  if (!is_spv3(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  if (input.size() < 8) return std::unexpected(PackError(HeaderTooShort{8, input.size()}));
  if (*bytes_read_be_u16(input, 4) != 0) {
    return std::unexpected(PackError(CorruptInput{4, "SPv3 reserved zero word is non-zero"}));
  }
  const auto packed_len = bytes_read_be_u32(input, 8);
  if (!packed_len) return std::unexpected(packed_len.error());
  const auto unpacked_len = bytes_read_be_u32(input, 12);
  if (!unpacked_len) return std::unexpected(unpacked_len.error());
  if (*packed_len < 16) return std::unexpected(PackError(CorruptInput{8, "packed_len is smaller than the SPv3 header"}));
  if (*packed_len > input.size()) return std::unexpected(PackError(CorruptInput{8, "packed_len exceeds blob size"}));
  return Spv3Header{*bytes_read_be_u16(input, 6), *packed_len, *unpacked_len};
}

PackResult<ByteVec> depack_speed3_v30_data(ByteSpan input, std::uint64_t limit) {
  const auto header = parse_spv3_header(input);
  if (!header) return std::unexpected(header.error());
  const std::uint64_t unpacked = header->unpacked_len;
  if (unpacked > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked, limit}));
  if (unpacked == 0) return ByteVec{};
  if (header->packed_len < kSpv3HeaderLen) return spv3_corrupt(0, "packed_len is smaller than the Speed3 header");
  if (header->packed_len == kSpv3HeaderLen) return spv3_corrupt(0, "non-empty output has no packed payload");
  if (unpacked < kSpv3SeedLen) return spv3_corrupt(0, "Speed3 output is shorter than its 16-byte seed");

  // The container, zero-padded to the tail buffer's length; the stream V
  // is its first P bytes with the seed, the last 16, in place of the header.
  const std::uint64_t stream_len = header->packed_len - kSpv3SeedLen;
  ByteVec container(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(header->packed_len));
  if (container.size() < kSpv3TailLen) container.resize(kSpv3TailLen, 0);
  ByteVec out(static_cast<std::size_t>(unpacked), 0);
  std::copy_n(container.begin() + static_cast<std::ptrdiff_t>(stream_len), kSpv3SeedLen, out.begin());

  return depack_speed3_v30(std::move(container), stream_len, std::move(out));
}

void Speed3StreamWriter::put_bit(unsigned bit) {
  const bool marker_leaves = (acc & 1) != 0;
  acc = static_cast<std::uint8_t>(((bit & 1) << 7) | (acc >> 1));
  if (marker_leaves) {
    bytes.push_back(acc);
    acc = 0x80;
  }
}

void Speed3StreamWriter::put_bits(std::uint32_t value, unsigned count) {
  // As many bits at once as the accumulator has room for: the bits enter at
  // the top, the first one lowest, and the marker (its lowest set bit)
  // leaving means a full byte.
  while (count != 0) {
    const unsigned room = static_cast<unsigned>(std::countr_zero(acc)) + 1;
    const unsigned take = std::min(count, room);
    const std::uint32_t chunk = value & ((1u << take) - 1);
    const auto next = static_cast<std::uint8_t>((chunk << (8 - take)) | (unsigned{acc} >> take));
    if (take == room) {
      bytes.push_back(next);
      acc = 0x80;
    } else {
      acc = next;
    }
    value = take < 32 ? value >> take : 0;
    count -= take;
  }
}

void Speed3StreamWriter::put_byte(std::uint8_t b) { bytes.push_back(b); }

unsigned Speed3StreamWriter::take_back_bit() {
  if (acc != 0x80) {
    const unsigned b = acc >> 7;
    acc = static_cast<std::uint8_t>(acc << 1);
    return b;
  }
  // An empty accumulator: the bit comes out of the last byte, whose other
  // seven bits fill the accumulator again; with nothing written, a 0 bit
  // out of nothing.
  std::uint8_t last = 0;
  if (!bytes.empty()) {
    last = bytes.back();
    bytes.pop_back();
  }
  acc = static_cast<std::uint8_t>((last << 1) | 1);
  return last >> 7;
}

std::uint32_t speed3_encode_offset_nibble(Speed3StreamWriter& writer, std::uint32_t value) {
  const unsigned e = writer.escape;
  if (e == 0) return value;
  const unsigned q = value & 15;
  const std::uint32_t high = value & ~std::uint32_t{15};
  if (q == e) return high;
  if (q % 2 == 0) {
    writer.put_bits(q / 2, 3);
    return high | 1;
  }
  const unsigned m = q >> 1;
  const unsigned k = m < (e >> 1) ? m + 1 : m;
  return high | (2 * k + writer.take_back_bit());
}

}  // namespace vq::pack
