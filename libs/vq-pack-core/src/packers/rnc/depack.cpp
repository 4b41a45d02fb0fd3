#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/rnc/decoders.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/rnc.hpp"

// The RNC header, the packed-program test, the depack flow (header, payload
// CRC, decoder, output CRC) and the two method decoders.
namespace vq::pack {
namespace {

using pack_errors::CorruptInput;
using pack_errors::HeaderTooShort;
using pack_errors::MagicMismatch;
using pack_errors::OutputTooLarge;
using pack_errors::UnknownFormat;

constexpr std::uint64_t kPrgHeaderLen = 28;

std::uint16_t rnc_be16_at(ByteSpan b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// The program header's TEXT and DATA lengths; the caller has checked that
// the 28 bytes are there.
struct RncSegments {
  std::uint64_t text = 0;
  std::uint64_t data = 0;
  std::uint64_t stream_at() const { return kPrgHeaderLen + text; }
  bool inside(ByteSpan bytes) const { return stream_at() + data <= bytes.size(); }
};

bool rnc_gemdos_start(ByteSpan bytes) { return bytes.size() >= kPrgHeaderLen && bytes[0] == 0x60 && bytes[1] == 0x1A; }

RncSegments rnc_segments(ByteSpan bytes) { return {*bytes_read_be_u32(bytes, 2), *bytes_read_be_u32(bytes, 6)}; }

ByteSpan rnc_data_segment(ByteSpan bytes, const RncSegments& s) {
  return bytes.subspan(static_cast<std::size_t>(s.stream_at()), static_cast<std::size_t>(s.data));
}

std::string_view rnc_method_text(std::uint8_t method) { return method == 1 ? "1.0 (Method 1)" : "2.0 (Method 2)"; }

std::unexpected<PackError> rnc_crc_mismatch(std::uint64_t offset, std::string_view which, std::uint16_t stored,
                                            std::uint16_t computed) {
  return corrupt(offset,
                 fmt::format("RNC {} CRC mismatch: expected {:#06x}, computed {:#06x}", which, stored, computed));
}

constexpr std::uint64_t kRncOldHeaderLen = 12;

// The older layout's stream is read from its end: bits from the top of one
// byte at a time, the last byte's lowest set bit marking where its bits
// stop; literal bytes are taken from the same place, one by one, and the
// output is written from its end, so that literal runs stand in the stream
// in output order.
struct RncOldReader {
  ByteSpan payload;
  std::size_t position = 0;  // bytes below it are unread
  std::uint32_t bits = 0;    // the next bit at bit 7
  unsigned left = 0;
};

PackResult<std::uint32_t> rnc_old_bit(RncOldReader& r) {
  if (r.left == 0) {
    if (r.position == 0) return corrupt(0, "RNC old stream ended before the declared length");
    r.bits = r.payload[--r.position];
    r.left = 8;
  }
  const std::uint32_t bit = (r.bits >> 7) & 1u;
  r.bits = (r.bits << 1) & 0xFFu;
  --r.left;
  return bit;
}

PackResult<std::uint32_t> rnc_old_bits(RncOldReader& r, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    VQ_PACK_TRY(bit, rnc_old_bit(r));
    v = v << 1 | bit;
  }
  return v;
}

// Literal counts of method 1: 0, 1 0, 1 1 then 2 bits (2 to 4), 1 1 1 1
// then 2 bits (5 to 7), 1 1 1 1 1 1 then 3 bits (8 to 14), else 10 bits more
// (15 on).
PackResult<std::uint32_t> rnc_old_m1_count(RncOldReader& r) {
  VQ_PACK_TRY(any, rnc_old_bit(r));
  if (any == 0) return 0u;
  VQ_PACK_TRY(more, rnc_old_bit(r));
  if (more == 0) return 1u;
  VQ_PACK_TRY(a, rnc_old_bits(r, 2));
  if (a < 3) return 2 + a;
  VQ_PACK_TRY(b, rnc_old_bits(r, 2));
  if (b < 3) return 5 + b;
  VQ_PACK_TRY(c, rnc_old_bits(r, 3));
  if (c < 7) return 8 + c;
  VQ_PACK_TRY(d, rnc_old_bits(r, 10));
  return 15 + d;
}

// Literal counts of method 2: 0, 1 0, 1 1 0 for 0 to 2, then 1 1 1 and
// fields of 2, 3, 4, 5, ... bits, each field's all-ones value passing on
// to the next: 3 to 5, 6 to 12, 13 to 27, 28 to 58 and so on. A count
// cannot pass the output's length, so the fields stop at 24 bits.
PackResult<std::uint32_t> rnc_old_m2_count(RncOldReader& r) {
  for (std::uint32_t n = 0; n < 3; ++n) {
    VQ_PACK_TRY(bit, rnc_old_bit(r));
    if (bit == 0) return n;
  }
  std::uint32_t base = 3;
  for (unsigned width = 2; width <= 24; ++width) {
    VQ_PACK_TRY(v, rnc_old_bits(r, width));
    const std::uint32_t escape = (1u << width) - 1;
    if (v < escape) return base + v;
    base += escape;
  }
  return corrupt(r.position, "RNC old literal count has no end");
}

// What the two methods of the older layout write differently in a match:
// method 2 has the longer lengths and the wider window.
struct RncOldMatchCodes {
  unsigned long_length_bits;  // after 1 1 1 1, from 10 on
  unsigned far_bits;          // each of the two far tiers
  bool short_far;             // whether a 2-byte match may come from far
};
constexpr RncOldMatchCodes kRncOldM1Codes{10, 11, true};
constexpr RncOldMatchCodes kRncOldM2Codes{11, 12, false};

// 0: 2; 1 0: 3; 1 1 0 x: 4 + x; 1 1 1 0 then 2 bits: 6 to 9; 1 1 1 1 then
// the long field: 10 on.
PackResult<std::uint32_t> rnc_old_length(RncOldReader& r, const RncOldMatchCodes& codes) {
  for (std::uint32_t step = 0; step < 2; ++step) {
    VQ_PACK_TRY(bit, rnc_old_bit(r));
    if (bit == 0) return 2 + step;
  }
  VQ_PACK_TRY(third, rnc_old_bit(r));
  if (third == 0) {
    VQ_PACK_TRY(x, rnc_old_bit(r));
    return 4 + x;
  }
  VQ_PACK_TRY(fourth, rnc_old_bit(r));
  if (fourth == 0) {
    VQ_PACK_TRY(v, rnc_old_bits(r, 2));
    return 6 + v;
  }
  VQ_PACK_TRY(v, rnc_old_bits(r, codes.long_length_bits));
  return 10 + v;
}

// Two bytes reach 1 to 64 (0, 6 bits) or, in method 1, 65 to 576 (1, 9
// bits) back. A longer match's offset o is 1 0 and 5 bits (0 to 31; 0 stands
// for the distance 1), 0 and 8 bits (32 to 287), 1 1 0 and the far field
// (288 on) or 1 1 1 and the far field (past the first far tier); it counts
// from the match's far end, so the distance is o + length - 1.
PackResult<std::uint32_t> rnc_old_distance(RncOldReader& r, std::uint32_t length, const RncOldMatchCodes& codes) {
  VQ_PACK_TRY(first, rnc_old_bit(r));
  if (length == 2) {
    if (first == 0) {
      VQ_PACK_TRY(v, rnc_old_bits(r, 6));
      return 1 + v;
    }
    // PENDING: no method 2 file seen writes a far 2-byte match; its field
    // width is unknown, and a guess would give wrong bytes without a word.
    if (!codes.short_far) {
      return std::unexpected(PackError(pack_errors::NotAvailableYet{
          "the RNC old method 2 code of a 2-byte match from past 64 bytes back"}));
    }
    VQ_PACK_TRY(v, rnc_old_bits(r, 9));
    return 65 + v;
  }
  std::uint32_t offset = 0;
  if (first == 0) {
    VQ_PACK_TRY(v, rnc_old_bits(r, 8));
    offset = 32 + v;
  } else {
    VQ_PACK_TRY(second, rnc_old_bit(r));
    if (second == 0) {
      VQ_PACK_TRY(v, rnc_old_bits(r, 5));
      if (v == 0) return 1u;
      offset = v;
    } else {
      VQ_PACK_TRY(third, rnc_old_bit(r));
      VQ_PACK_TRY(v, rnc_old_bits(r, codes.far_bits));
      offset = 288 + (third == 0 ? 0u : 1u << codes.far_bits) + v;
    }
  }
  return offset + length - 1;
}

// Both methods alternate a literal run and a match, from the output's end
// to its start; they differ in the codes and in how the stream starts.
PackResult<ByteVec> depack_rnc_old(ByteSpan payload, std::uint32_t unpacked_len, std::uint8_t method) {
  if (unpacked_len == 0) return ByteVec{};
  if (payload.empty() || payload.back() == 0) return corrupt(payload.size(), "RNC old stream has no end marker");
  const RncOldMatchCodes& codes = method == 1 ? kRncOldM1Codes : kRncOldM2Codes;
  RncOldReader r{payload, payload.size() - 1, payload.back(), 0};
  // The last byte's bits stop above its lowest set bit. Method 2 reads none
  // of them as codes: its stream starts in the byte below.
  const unsigned low = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(payload.back())));
  r.left = method == 1 ? 7 - low : 0;
  ByteVec out(unpacked_len);
  std::size_t at = unpacked_len;
  bool first_run = true;
  for (;;) {
    VQ_PACK_TRY(run, method == 1 ? rnc_old_m1_count(r) : rnc_old_m2_count(r));
    if (method == 2 && first_run) {
      // One bit, set, stands between the first count and its literals.
      VQ_PACK_TRY(mark, rnc_old_bit(r));
      if (mark == 0) return corrupt(r.position, "RNC old method 2 stream does not start with its mark");
    }
    first_run = false;
    if (run > at) return std::unexpected(PackError(OutputTooLarge{std::uint64_t{unpacked_len} - at + run, unpacked_len}));
    for (std::uint32_t i = 0; i < run; ++i) {
      if (r.position == 0) return corrupt(0, "RNC old stream ended before the declared length");
      out[--at] = r.payload[--r.position];
    }
    if (at == 0) break;
    VQ_PACK_TRY(length, rnc_old_length(r, codes));
    VQ_PACK_TRY(distance, rnc_old_distance(r, length, codes));
    if (length > at) return std::unexpected(PackError(OutputTooLarge{std::uint64_t{unpacked_len} - at + length, unpacked_len}));
    if (distance > unpacked_len - at) {
      return corrupt(r.position, fmt::format("RNC old lookback offset {} exceeds output length {}", distance,
                                             unpacked_len - at));
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      --at;
      out[at] = out[at + distance];
    }
    if (at == 0) break;
  }
  // Method 2 has no file to check it against but one; a stream that does
  // not end at its first byte with only zero bits left was read with a code
  // it does not have, and its bytes are not given out as a result.
  if (method == 2 && (r.position != 0 || r.bits != 0)) {
    return corrupt(r.position, "RNC old method 2 stream does not end at its start");
  }
  return out;
}

// Everything after the header parse, the limit already checked.
PackResult<ByteVec> rnc_depack_checked(ByteSpan bytes, const RncHeader& h) {
  const std::uint64_t need = kRncHeaderLen + h.packed_len;
  if (bytes.size() < need) {
    // A file that ends where the word at 8 says, counted from a 12-byte
    // header, is whole: the older layout, whose header stops after the two
    // lengths and whose stream is read from its end.
    if (bytes.size() == kRncOldHeaderLen + std::uint64_t{h.packed_len}) {
      return depack_rnc_old(bytes.subspan(kRncOldHeaderLen), h.unpacked_len, h.method);
    }
    return corrupt(bytes.size(), fmt::format("RNC input truncated: need {} bytes, got {}", need, bytes.size()));
  }
  const ByteSpan payload = bytes.subspan(kRncHeaderLen, h.packed_len);
  if (h.packed_crc != 0) {
    const std::uint16_t crc = lzh::crc16_arc(payload);
    if (crc != h.packed_crc) return rnc_crc_mismatch(14, "packed", h.packed_crc, crc);
  }
  auto out = h.method == 1 ? depack_rnc_m1(payload, h.packed_len, h.unpacked_len)
                           : depack_rnc_m2(payload, h.packed_len, h.unpacked_len);
  if (!out) return out;
  if (h.unpacked_crc != 0) {
    const std::uint16_t crc = lzh::crc16_arc(*out);
    if (crc != h.unpacked_crc) return rnc_crc_mismatch(12, "unpacked", h.unpacked_crc, crc);
  }
  return out;
}

}  // namespace

PackResult<RncHeader> parse_rnc_header(ByteSpan bytes) {
  if (bytes.size() < kRncHeaderLen) return std::unexpected(PackError(HeaderTooShort{kRncHeaderLen, bytes.size()}));
  const std::uint8_t method = rnc_stream_method(bytes);
  if (method == 0) return std::unexpected(PackError(MagicMismatch{0}));
  RncHeader h;
  h.method = method;
  h.unpacked_len = *bytes_read_be_u32(bytes, 4);
  h.packed_len = *bytes_read_be_u32(bytes, 8);
  h.unpacked_crc = rnc_be16_at(bytes, 12);
  h.packed_crc = rnc_be16_at(bytes, 14);
  h.leeway = bytes[16];
  h.chunk_count = bytes[17];
  return h;
}

std::uint8_t rnc_stream_method(ByteSpan bytes) {
  if (bytes.size() < 4 || bytes[0] != 'R' || bytes[1] != 'N' || bytes[2] != 'C') return 0;
  return bytes[3] == 1 || bytes[3] == 2 ? bytes[3] : 0;
}

bool is_rnc_prg(ByteSpan bytes) {
  if (!rnc_gemdos_start(bytes)) return false;
  const RncSegments s = rnc_segments(bytes);
  return s.data >= kRncHeaderLen && s.inside(bytes) && rnc_stream_method(rnc_data_segment(bytes, s)) != 0;
}

namespace {

bool rnc_prg_with_method(ByteSpan bytes, std::uint8_t method) {
  if (!rnc_gemdos_start(bytes)) return false;
  const RncSegments s = rnc_segments(bytes);
  return s.data >= kRncHeaderLen && s.inside(bytes) && rnc_stream_method(rnc_data_segment(bytes, s)) == method;
}

}  // namespace

bool probe_rnc_prg_method1(ByteSpan bytes) { return rnc_prg_with_method(bytes, 1); }
bool probe_rnc_prg_method2(ByteSpan bytes) { return rnc_prg_with_method(bytes, 2); }

PackResult<PackMetadata> identify_rnc_data(ByteSpan bytes) {
  auto h = parse_rnc_header(bytes);
  if (!h) return std::unexpected(std::move(h.error()));
  PackMetadata m;
  m.packed_len = h->packed_len;
  m.unpacked_len = h->unpacked_len;
  m.header_len = kRncHeaderLen;
  m.version = std::string(rnc_method_text(h->method));
  m.family = "rnc";
  m.codec = "rnc";
  m.input_len = std::min<std::uint64_t>(bytes.size(), kRncHeaderLen + h->packed_len);
  return m;
}

PackResult<PackMetadata> identify_rnc_prg(ByteSpan bytes, std::string_view version_id) {
  std::uint8_t expected = 0;
  if (version_id == "1_0" || version_id == "2_0") {
    if (!rnc_gemdos_start(bytes)) return std::unexpected(PackError(UnknownFormat{}));
    expected = version_id == "1_0" ? 1 : 2;
  } else if (!is_rnc_prg(bytes)) {
    return std::unexpected(PackError(UnknownFormat{}));
  }
  const RncSegments s = rnc_segments(bytes);
  if (!s.inside(bytes)) return std::unexpected(PackError(UnknownFormat{}));
  auto h = parse_rnc_header(rnc_data_segment(bytes, s));
  if (!h) return std::unexpected(std::move(h.error()));
  if (expected != 0 && h->method != expected) return std::unexpected(PackError(UnknownFormat{}));
  PackMetadata m;
  m.packed_len = s.data < kRncHeaderLen ? 0 : s.data - kRncHeaderLen;
  m.unpacked_len = h->unpacked_len;
  m.header_len = s.stream_at() + kRncHeaderLen;
  m.version = std::string(version_id);
  m.family = "rnc";
  m.codec = "rnc";
  m.input_len = bytes.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_rnc(ByteSpan bytes, std::uint64_t limit) { return depack_rnc_with_limit(bytes, limit); }

PackResult<ByteVec> depack_rnc_with_limit(ByteSpan bytes, std::uint64_t limit) {
  auto h = parse_rnc_header(bytes);
  if (!h) return std::unexpected(std::move(h.error()));
  if (h->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{h->unpacked_len, limit}));
  return rnc_depack_checked(bytes, *h);
}

PackResult<ByteVec> depack_rnc_prg(ByteSpan bytes, std::uint64_t limit) {
  if (!is_rnc_prg(bytes)) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan segment = rnc_data_segment(bytes, rnc_segments(bytes));
  auto h = parse_rnc_header(segment);
  if (!h) return std::unexpected(std::move(h.error()));
  const std::uint64_t stream_len = kRncHeaderLen + h->packed_len;
  if (segment.size() < stream_len) return corrupt(kPrgHeaderLen, "RNC PRG payload truncated");
  return depack_rnc_with_limit(segment.first(static_cast<std::size_t>(stream_len)), limit);
}

}  // namespace vq::pack

// The two method decoders. Both write through an output reserved once at
// the declared length, which the flow above has held to its limit.
namespace vq::pack {
namespace {

// The byte at `at`, 0 at or past the end: the last words of a stream may
// be short.
std::uint32_t rnc_m1_byte_or_zero(ByteSpan payload, std::uint64_t at) {
  return at < payload.size() ? payload[static_cast<std::size_t>(at)] : 0u;
}

std::uint32_t rnc_m1_le_at(ByteSpan payload, std::uint64_t at, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= rnc_m1_byte_or_zero(payload, at + i) << (8 * i);
  return v;
}

std::uint16_t rnc_m1_reverse(std::uint32_t v, unsigned bits) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
  return static_cast<std::uint16_t>(r);
}

// Raw bytes start right after the current word; the bits above the ones
// the current word still holds are then the bytes after the run.
PackResult<void> rnc_m1_raw_bytes(RncM1BitReader& r, DecoderOutput& out, std::uint32_t n) {
  // No bytes read nothing: the raw count 0 of a stream's last item can
  // stand in a last word of one byte, after which the position is past the
  // end.
  if (n == 0) return {};
  if (r.position + n > r.payload.size()) return corrupt(r.position, "Unexpected EOF reading raw bytes in RNC1");
  if (auto ok = decoder_output_extend(out, r.payload.subspan(static_cast<std::size_t>(r.position), n)); !ok) {
    return ok;
  }
  r.position += n;
  const std::uint32_t kept = r.count == 0 ? 0u : r.buffer & ((1u << r.count) - 1u);
  const std::uint64_t above = std::uint64_t{rnc_m1_le_at(r.payload, r.position, 3)} << r.count;
  r.buffer = kept | static_cast<std::uint32_t>(above);
  return {};
}

// A match copy from `distance` bytes back; a distance shorter than the
// length repeats the last `distance` bytes.
PackResult<void> rnc_copy_match(DecoderOutput& out, std::uint64_t distance, std::uint64_t length) {
  const std::uint64_t start = out.size() - distance;
  for (std::uint64_t i = 0; i < length; ++i) {
    if (auto ok = decoder_output_push(out, out.bytes()[static_cast<std::size_t>(start + i % distance)]); !ok) return ok;
  }
  return {};
}

PackResult<void> rnc_check_match(std::string_view method, std::uint64_t position, const DecoderOutput& out,
                                 std::uint64_t distance, std::uint64_t length) {
  if (distance > out.size()) {
    return corrupt(position, fmt::format("{} lookback offset {} exceeds output length {}", method, distance, out.size()));
  }
  if (out.size() + length > out.limit()) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{out.size() + length, out.limit()}));
  }
  return {};
}

}  // namespace

PackResult<RncM1BitReader> rnc_m1_reader_start(ByteSpan payload) {
  if (payload.size() < 2) return corrupt(0, "RNC1 input too short for initial bit buffer");
  RncM1BitReader r;
  r.payload = payload;
  r.buffer = rnc_m1_le_at(payload, 0, 4) >> 2;
  r.count = 14;
  r.position = 2;
  return r;
}

std::uint32_t rnc_m1_take_bits(RncM1BitReader& r, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (r.count == 0) {
      r.buffer = rnc_m1_le_at(r.payload, r.position, 4);
      r.position += 2;
      r.count = 16;
    }
    v |= (r.buffer & 1u) << i;
    r.buffer >>= 1;
    --r.count;
  }
  return v;
}

PackResult<RncM1HuffmanTable> read_rnc_m1_huffman_table(RncM1BitReader& r) {
  RncM1HuffmanTable t;
  const std::uint32_t n = rnc_m1_take_bits(r, 5);
  if (n == 0) return t;
  if (n > 16) return corrupt(r.position, "RNC1 Huffman table exceeds 16 entries");
  t.count = static_cast<std::uint8_t>(n);
  for (std::uint32_t s = 0; s < n; ++s) t.entries[s].length = static_cast<std::uint8_t>(rnc_m1_take_bits(r, 4));
  // Canonical codes in index order within each length; whether the lengths
  // make a complete code is not checked, so codes may overlap, and the
  // first entry in index order wins when decoding.
  std::uint32_t counter = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    for (std::uint32_t s = 0; s < n; ++s) {
      RncM1HuffmanEntry& e = t.entries[s];
      if (e.length != length) continue;
      e.code = rnc_m1_reverse(counter, length);
      e.mask = static_cast<std::uint16_t>((1u << length) - 1u);
      ++counter;
    }
    counter <<= 1;
  }
  return t;
}

PackResult<std::uint32_t> decode_rnc_m1_symbol(RncM1BitReader& r, const RncM1HuffmanTable& table) {
  if (table.count == 0) return 0u;
  const std::uint32_t next = r.buffer & 0xFFFFu;
  for (std::uint32_t s = 0; s < table.count; ++s) {
    const RncM1HuffmanEntry& e = table.entries[s];
    if (e.length == 0 || (next & e.mask) != e.code) continue;
    rnc_m1_take_bits(r, e.length);
    if (s < 2) return s;
    return (1u << (s - 1)) + rnc_m1_take_bits(r, s - 1);
  }
  return corrupt(r.position, "Invalid RNC1 Huffman prefix code");
}

PackResult<ByteVec> depack_rnc_m1(ByteSpan payload, std::uint32_t packed_len, std::uint32_t unpacked_len) {
  if (unpacked_len == 0) return ByteVec{};
  payload = payload.first(std::min<std::size_t>(payload.size(), packed_len));
  VQ_PACK_TRY(start, rnc_m1_reader_start(payload));
  RncM1BitReader r = start;
  auto made = decoder_output_new(unpacked_len, unpacked_len);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput& out = *made;
  while (out.size() < unpacked_len) {
    const std::size_t before = out.size();
    VQ_PACK_TRY(raw_table, read_rnc_m1_huffman_table(r));
    VQ_PACK_TRY(distance_table, read_rnc_m1_huffman_table(r));
    VQ_PACK_TRY(length_table, read_rnc_m1_huffman_table(r));
    const std::uint32_t items = rnc_m1_take_bits(r, 16);
    if (items >= 1) {
      VQ_PACK_TRY(first_raw, decode_rnc_m1_symbol(r, raw_table));
      if (auto ok = rnc_m1_raw_bytes(r, out, first_raw); !ok) return std::unexpected(ok.error());
      for (std::uint32_t i = 1; i < items && out.size() < unpacked_len; ++i) {
        VQ_PACK_TRY(d, decode_rnc_m1_symbol(r, distance_table));
        VQ_PACK_TRY(l, decode_rnc_m1_symbol(r, length_table));
        const std::uint64_t distance = std::uint64_t{d} + 1;
        const std::uint64_t length = std::uint64_t{l} + 2;
        if (auto ok = rnc_check_match("RNC1", r.position, out, distance, length); !ok) {
          return std::unexpected(ok.error());
        }
        if (auto ok = rnc_copy_match(out, distance, length); !ok) return std::unexpected(ok.error());
        VQ_PACK_TRY(raw, decode_rnc_m1_symbol(r, raw_table));
        if (auto ok = rnc_m1_raw_bytes(r, out, raw); !ok) return std::unexpected(ok.error());
      }
    }
    if (out.size() == before) return corrupt(r.position, "RNC1 chunk produced 0 bytes while output is incomplete");
  }
  return out.take();
}

PackResult<std::uint32_t> read_rnc_m2_bit(RncM2BitReader& r) {
  if (r.left == 0) {
    if (r.position >= r.payload.size()) return corrupt(r.position, "Unexpected EOF reading bit in RNC2");
    r.bits = r.payload[static_cast<std::size_t>(r.position++)];
    r.left = 8;
  }
  --r.left;
  return (r.bits >> r.left) & 1u;
}

PackResult<std::uint8_t> read_rnc_m2_byte(RncM2BitReader& r) {
  if (r.position >= r.payload.size()) return corrupt(r.position, "Unexpected EOF reading byte in RNC2");
  return r.payload[static_cast<std::size_t>(r.position++)];
}

PackResult<std::uint32_t> read_rnc_m2_offset(RncM2BitReader& r) {
  std::uint32_t high = 0;
  VQ_PACK_TRY(first, read_rnc_m2_bit(r));
  if (first == 1) {
    VQ_PACK_TRY(a, read_rnc_m2_bit(r));
    VQ_PACK_TRY(wide, read_rnc_m2_bit(r));
    if (wide == 0) {
      if (a == 1) {
        high = 1;
      } else {
        VQ_PACK_TRY(x, read_rnc_m2_bit(r));
        high = 2 + x;
      }
    } else {
      VQ_PACK_TRY(c, read_rnc_m2_bit(r));
      VQ_PACK_TRY(small, read_rnc_m2_bit(r));
      if (small == 1) {
        high = 4 + 2 * a + c;
      } else {
        VQ_PACK_TRY(e, read_rnc_m2_bit(r));
        high = 8 + 4 * a + 2 * c + e;
      }
    }
  }
  VQ_PACK_TRY(low, read_rnc_m2_byte(r));
  return high * 256 + low;
}

namespace {

// The adapter that lets the shared reader of several bits take them.
struct RncM2Bits {
  RncM2BitReader& reader;
  PackResult<std::uint32_t> bit() { return read_rnc_m2_bit(reader); }
};

PackResult<void> rnc_m2_match(RncM2BitReader& r, DecoderOutput& out, std::uint64_t distance, std::uint64_t length) {
  if (auto ok = rnc_check_match("RNC2", r.position, out, distance, length); !ok) return ok;
  return rnc_copy_match(out, distance, length);
}

PackResult<void> rnc_m2_coded_match(RncM2BitReader& r, DecoderOutput& out, std::uint64_t length) {
  VQ_PACK_TRY(offset, read_rnc_m2_offset(r));
  return rnc_m2_match(r, out, std::uint64_t{offset} + 1, length);
}

PackResult<void> rnc_m2_literals(RncM2BitReader& r, DecoderOutput& out, std::uint32_t n) {
  if (out.size() + n > out.limit()) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{out.size() + n, out.limit()}));
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    VQ_PACK_TRY(b, read_rnc_m2_byte(r));
    if (auto ok = decoder_output_push(out, b); !ok) return ok;
  }
  return {};
}

// One token; false when it was the end mark of the stream.
PackResult<bool> rnc_m2_token(RncM2BitReader& r, DecoderOutput& out) {
  VQ_PACK_TRY(b0, read_rnc_m2_bit(r));
  PackResult<void> done;
  if (b0 == 0) {
    done = rnc_m2_literals(r, out, 1);
  } else {
    VQ_PACK_TRY(b1, read_rnc_m2_bit(r));
    if (b1 == 0) {
      VQ_PACK_TRY(x, read_rnc_m2_bit(r));
      VQ_PACK_TRY(t, read_rnc_m2_bit(r));
      if (t == 0) {
        done = rnc_m2_coded_match(r, out, 4 + x);
      } else {
        VQ_PACK_TRY(y, read_rnc_m2_bit(r));
        if (x == 1 && y == 1) {
          RncM2Bits bits{r};
          VQ_PACK_TRY(n, read_bits_msb_first(bits, 4));
          done = rnc_m2_literals(r, out, 12 + 4 * n);
        } else {
          done = rnc_m2_coded_match(r, out, 6 + 2 * x + y);
        }
      }
    } else {
      VQ_PACK_TRY(b2, read_rnc_m2_bit(r));
      if (b2 == 0) {
        VQ_PACK_TRY(b, read_rnc_m2_byte(r));
        done = rnc_m2_match(r, out, std::uint64_t{b} + 1, 2);
      } else {
        VQ_PACK_TRY(b3, read_rnc_m2_bit(r));
        if (b3 == 0) {
          done = rnc_m2_coded_match(r, out, 3);
        } else {
          VQ_PACK_TRY(z, read_rnc_m2_byte(r));
          if (z != 0) {
            done = rnc_m2_coded_match(r, out, std::uint64_t{z} + 8);
          } else {
            VQ_PACK_TRY(more, read_rnc_m2_bit(r));
            return more == 1;
          }
        }
      }
    }
  }
  if (!done) return std::unexpected(done.error());
  return true;
}

}  // namespace

PackResult<ByteVec> depack_rnc_m2(ByteSpan payload, std::uint32_t packed_len, std::uint32_t unpacked_len) {
  if (unpacked_len == 0) return ByteVec{};
  payload = payload.first(std::min<std::size_t>(payload.size(), packed_len));
  if (payload.empty()) return corrupt(0, "Empty RNC2 input stream");
  RncM2BitReader r{payload, payload[0], 6, 1};
  auto made = decoder_output_new(unpacked_len, unpacked_len);
  if (!made) return std::unexpected(std::move(made.error()));
  DecoderOutput& out = *made;
  while (out.size() < unpacked_len) {
    VQ_PACK_TRY(go_on, rnc_m2_token(r, out));
    // An end mark before the declared length is a short output, which
    // only a stored CRC would otherwise catch.
    if (!go_on) return corrupt(r.position, "RNC2 stream ended before the declared length");
  }
  return out.take();
}

}  // namespace vq::pack
