#include <algorithm>

#include <fmt/format.h>

#include "../codec_support.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/rnc.hpp"

// The RNC header, the packed-program test and the depack flow around the
// two method decoders: header, payload CRC, decoder, output CRC.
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

// Everything after the header parse, the limit already checked.
PackResult<ByteVec> rnc_depack_checked(ByteSpan bytes, const RncHeader& h) {
  const std::uint64_t need = kRncHeaderLen + h.packed_len;
  if (bytes.size() < need) {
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

// PENDING: the method 1 and method 2 decoders replace these bodies; an
// empty output is all that either can give before then.
PackResult<ByteVec> depack_rnc_m1(ByteSpan, std::uint32_t, std::uint32_t unpacked_len) {
  if (unpacked_len == 0) return ByteVec{};
  return std::unexpected(not_available_yet("depack_rnc_m1"));
}
PackResult<ByteVec> depack_rnc_m2(ByteSpan, std::uint32_t, std::uint32_t unpacked_len) {
  if (unpacked_len == 0) return ByteVec{};
  return std::unexpected(not_available_yet("depack_rnc_m2"));
}

}  // namespace vq::pack
