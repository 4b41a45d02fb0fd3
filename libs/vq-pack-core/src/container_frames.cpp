/*
 * Reads and writes the fixed frames around packed streams: headers at the front (UPX!, DF40, SP10,
 * compress) and 16-byte trailers at the end. The readers check the length first, then the magic,
 * and only then fetch big-endian fields, because be32 does no checking that a caller could see.
 * The identify functions turn a frame into PackMetadata without decoding the stream; depack_upx is
 * the one function here that goes on to decode.
 */
#include "vq/pack/container_frames.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/program_services.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// Dereferences the result untested, so the caller must already know that pos + 4 lies within the
// input.
std::uint32_t be32(ByteSpan in, std::uint64_t pos) { return *bytes_read_be_u32(in, pos); }

void put_be32(std::uint32_t v, ByteVec& out) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Testing pos first keeps the subtraction from wrapping. Four bytes are checked for but m.size()
// bytes are compared, so m must not be longer than four characters.
bool magic_at(ByteSpan in, std::size_t pos, std::string_view m) {
  return pos <= in.size() && in.size() - pos >= 4 &&
         std::equal(m.begin(), m.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::unexpected<PackError> fail(PackError e) { return std::unexpected(std::move(e)); }

// A 16-byte trailer's data form: the stream before it, its unpacked length.
PackMetadata trailer_metadata(ByteSpan in, std::string_view family, std::string_view version, PackerMetadata meta,
                              std::uint32_t unpacked) {
  // The input must hold at least 16 bytes, which read_trailer_words has established for each
  // caller; otherwise packed_len would wrap. header_len here counts the trailer.
  PackMetadata m;
  m.packed_len = in.size() - 16;
  m.unpacked_len = unpacked;
  m.header_len = 16;
  m.version = std::string(version);
  m.packer_metadata = std::move(meta);
  m.family = family;
  m.codec = family;
  m.input_len = in.size();
  return m;
}

}  // namespace

bool is_upx_container(ByteSpan input) { return magic_at(input, 0, "UPX!"); }

PackResult<UpxHeader> parse_upx_header(ByteSpan input) {
  if (input.size() < kUpxHeaderLen) return fail(HeaderTooShort{kUpxHeaderLen, input.size()});
  if (!is_upx_container(input)) return fail(MagicMismatch{0});
  // The longwords at 8, 12 and 16 are the ones write_upx_header puts there. Bytes 5 to 7, which
  // hold its constant 14, the method and the level, are not passed on.
  return UpxHeader{input[4], be32(input, 8), be32(input, 12), be32(input, 16), input[20]};
}

// Writes 32 bytes: magic, four single bytes, three longwords and 12 zeros. The unpacked length
// goes in twice, at offsets 8 and 16, with the packed length between them at 12.
void write_upx_header(std::uint32_t unpacked, std::uint32_t packed, std::uint8_t method, std::uint8_t level,
                      ByteVec& out) {
  out.insert(out.end(), {'U', 'P', 'X', '!', 1, 14, method, level});
  put_be32(unpacked, out);
  put_be32(packed, out);
  put_be32(unpacked, out);
  out.insert(out.end(), 12, 0);
}

PackResult<ByteVec> depack_upx(ByteSpan input) {
  auto header = parse_upx_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  // Widened before the addition, since a packed length near the 32-bit maximum would wrap and slip
  // past the size test that keeps subspan in range. Bytes beyond need are ignored.
  const std::uint64_t need = std::uint64_t{header->packed} + kUpxHeaderLen;
  if (input.size() < need) {
    return fail(CorruptInput{input.size(), fmt::format("input truncated (need {} bytes, got {})", need, input.size())});
  }
  auto out = depack_upx_nrv2b(input.subspan(kUpxHeaderLen, header->packed), header->packed, header->unpacked);
  if (!out) return out;
  // The stream may decode without error and still disagree with the header, so the length is
  // compared once more.
  if (out->size() != header->unpacked) {
    return fail(CorruptInput{input.size(), fmt::format("unpacked length mismatch (expected {}, got {})",
                                                       header->unpacked, out->size())});
  }
  return out;
}

bool is_df40_container(ByteSpan input) { return magic_at(input, 0, "DF40"); }

PackResult<Df40Header> parse_df40_header(ByteSpan input) {
  if (input.size() < 12) return fail(HeaderTooShort{12, input.size()});
  if (!is_df40_container(input)) return fail(MagicMismatch{0});
  return Df40Header{be32(input, 4), be32(input, 8)};
}

void write_df40_header(std::uint32_t first, std::uint32_t second, ByteVec& out) {
  out.insert(out.end(), {'D', 'F', '4', '0'});
  put_be32(first, out);
  put_be32(second, out);
}

// The trailer is four longwords with the magic last, so it is found from the end: a 40-byte input
// has its trailer at offset 24 and 24 bytes of stream before it. No alignment or checksum is
// tested here, which is all the identify functions ask for.
PackResult<BackwardLz77Trailer> read_trailer_words(ByteSpan input, std::uint32_t magic) {
  const std::uint64_t len = input.size();
  if (len < 16) return fail(HeaderTooShort{16, len});
  if (be32(input, len - 4) != magic) return fail(MagicMismatch{len - 4});
  return BackwardLz77Trailer{be32(input, len - 8), len - 16, be32(input, len - 16), be32(input, len - 12)};
}

PackResult<BackwardLz77Trailer> read_backward_lz77_trailer(ByteSpan input, std::uint32_t magic) {
  auto t = read_trailer_words(input, magic);
  // The trailer is 16 bytes, so the whole input is a multiple of four exactly when the stream is.
  // The checksum loop relies on this: its last read would otherwise run into the trailer.
  if (t && input.size() % 4 != 0) {
    return fail(CorruptInput{input.size() - 16, "backward LZ77 stream is not a whole number of longwords"});
  }
  return t;
}

PackResult<BackwardLz77Trailer> parse_backward_lz77_trailer(ByteSpan input, std::uint32_t magic) {
  auto t = read_backward_lz77_trailer(input, magic);
  if (!t) return t;
  // XOR of the seed and each longword of the stream must give the check word. With seed 5 and
  // longwords 3 and 6 the sum goes 5, 6, 0, so check must be 0; with an empty stream, seed and
  // check must be equal.
  std::uint32_t sum = t->seed;
  for (std::uint64_t pos = 0; pos < t->payload_len; pos += 4) sum ^= be32(input, pos);
  if (sum != t->check) return fail(CorruptInput{input.size() - 12, "backward LZ77 checksum mismatch"});
  return t;
}

// A zero magic says little by itself, so the answer rests on the alignment and the checksum as
// well.
bool is_zero_magic_lz77_stream(ByteSpan input) { return parse_backward_lz77_trailer(input, 0).has_value(); }

PackResult<Sp10Header> read_sp10_header(ByteSpan input) {
  if (input.size() < 12) return fail(HeaderTooShort{12, input.size()});
  if (!starts_with_magic(input, "SP10")) return fail(MagicMismatch{0});
  return Sp10Header{be32(input, 4), be32(input, 8)};
}

bool starts_with_magic(ByteSpan input, std::string_view magic) { return magic_at(input, 0, magic); }
bool ends_with_magic(ByteSpan input, std::string_view magic) {
  // The size test comes first because size() - 4 would wrap on a shorter input.
  return input.size() >= 4 && magic_at(input, input.size() - 4, magic);
}

PackResult<PackMetadata> identify_superpacker(ByteSpan input) {
  auto t = read_trailer_words(input, magic_word("SP30"));
  if (!t) return std::unexpected(std::move(t.error()));
  return trailer_metadata(input, "superpacker", "3_0", SuperpackerMetadata{t->unpacked_len}, t->unpacked_len);
}

// Matches on the zero magic alone; unlike is_zero_magic_lz77_stream it does not verify the
// checksum.
PackResult<PackMetadata> identify_zuul(ByteSpan input) {
  auto t = read_trailer_words(input, 0);
  if (!t) return std::unexpected(std::move(t.error()));
  return trailer_metadata(input, "zuul", "1_0", ZuulMetadata{t->unpacked_len}, t->unpacked_len);
}

PackResult<PackMetadata> identify_dcsquish(ByteSpan input) {
  auto t = read_trailer_words(input, magic_word("DCSQ"));
  if (!t) return std::unexpected(std::move(t.error()));
  return trailer_metadata(input, "dcsquish", "1_0", DcsquishMetadata{t->unpacked_len, t->check, t->seed},
                          t->unpacked_len);
}

PackResult<PackMetadata> identify_speedpak(ByteSpan input) {
  auto h = read_sp10_header(input);
  if (!h) return std::unexpected(std::move(h.error()));
  PackMetadata m;
  m.packed_len = input.size() - 12;
  m.unpacked_len = h->unpacked_len;
  m.header_len = 12;
  m.version = "1_0";
  m.packer_metadata = SpeedpakMetadata{h->unpacked_len};
  m.family = "speedpak";
  m.codec = "speedpak";
  m.input_len = input.size();
  return m;
}

PackResult<PackMetadata> identify_compress(ByteSpan input) {
  if (input.size() < 3) return fail(HeaderTooShort{3, input.size()});
  if (input[0] != 0x1F || input[1] != 0x9D) return fail(MagicMismatch{0});
  // The low five bits give the largest LZW code width and the top bit is the block mode flag: 0x90
  // means 16 bits with block mode on. The format stores no unpacked length, so unpacked_len is
  // left unset below.
  const std::uint8_t max_bits = input[2] & 0x1F;
  if (max_bits < 9 || max_bits > 16) return fail(CorruptInput{2, "invalid max_bits in header (must be 9..16)"});
  PackMetadata m;
  m.packed_len = input.size() - 3;
  m.header_len = 3;
  m.version = "2_6_1";
  m.packer_metadata = CompressMetadata{(input[2] & 0x80) != 0, max_bits};
  m.family = "compress";
  m.codec = "compress";
  m.input_len = input.size();
  return m;
}

}  // namespace vq::pack
