// Programs in the 4-Packer's relocating layout, and the GEMDOS header
// operations the layout writes and reads them with.
//
// TEXT holds the relocator (loaders/relocator.s), the stream of the input's
// body (everything after its header) and the unpacker (loaders/unpacker.s).
// The relocator moves stream and unpacker up so that the unpacker ends at
// TEXT + E; the unpacker decodes the body to the start of TEXT. The stream
// is placed so that the output, which grows from below, never reaches a
// byte the decoder has not read yet: M, from the encoder, is how far the
// output gets ahead of the stream, and the 1024 bytes of the copy window
// above it are what a token can write past a checkpoint.
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/fourpak.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kRelocatorText[] =
#include "packers/fourpak/loaders/relocator.hex.inc"
    ;
constexpr char kUnpackerText[] =
#include "packers/fourpak/loaders/unpacker.hex.inc"
    ;

constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;
// Relocator fields.
constexpr std::size_t kSourceEndAt = 2;
constexpr std::size_t kDestEndAt = 8;
constexpr std::size_t kOuterCountAt = 14;
constexpr std::size_t kInnerCountAt = 18;
constexpr std::size_t kLastWordAt = 30;
constexpr std::size_t kUnpackerJumpAt = 34;
constexpr std::uint16_t kMoveWord = 0x3320;  // move.w -(a0),-(a1)
// Unpacker fields.
constexpr std::size_t kTextLenAt = 64;
constexpr std::size_t kDataLenAt = 78;
constexpr std::size_t kBssLenAt = 92;
constexpr std::size_t kDataEndDispAt = 144;
constexpr std::size_t kClearCountAt = 148;
// TOS relocates the longs at TEXT offsets 2, 8 and 34.
constexpr std::uint8_t kRelocationTable[] = {0x00, 0x00, 0x00, 0x02, 0x06, 0x1A, 0x00};

PackResult<ByteVec> loader_part(std::string_view text, std::uint64_t length) {
  auto bytes = decode_prg_stub_hex("4-Packer", text);
  if (!bytes) return bytes;
  if (bytes->size() != length) return pack_failed("internal: a 4-Packer loader part does not fit its layout");
  return bytes;
}

void put16(ByteVec& v, std::size_t at, std::uint64_t value) {
  v[at] = static_cast<std::uint8_t>(value >> 8);
  v[at + 1] = static_cast<std::uint8_t>(value);
}
void put32(ByteVec& v, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::unexpected<PackError> out_of_bounds() {
  return pack_failed("original Fourpak placement exceeds supported bounds");
}

}  // namespace

PackResult<ByteVec> fourpak_relocator() { return loader_part(kRelocatorText, kFourpakRelocatorLen); }
PackResult<ByteVec> fourpak_unpacker() { return loader_part(kUnpackerText, kFourpakUnpackerLen); }

std::array<std::uint8_t, GEMDOS_HEADER_LEN> prg_header_bytes(const PrgHeader& h) {
  std::array<std::uint8_t, GEMDOS_HEADER_LEN> b{};
  b[0] = h.magic[0];
  b[1] = h.magic[1];
  const std::uint32_t longs[] = {h.text_len, h.data_len, h.bss_len, h.sym_len, h.reserved, h.prgflags};
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t k = 0; k < 4; ++k) b[2 + 4 * i + k] = static_cast<std::uint8_t>(longs[i] >> (24 - 8 * k));
  }
  b[26] = static_cast<std::uint8_t>(h.absflag >> 8);
  b[27] = static_cast<std::uint8_t>(h.absflag);
  return b;
}

ByteVec prg_header_to_vec(const std::array<std::uint8_t, GEMDOS_HEADER_LEN>& header) {
  return ByteVec(header.begin(), header.end());
}

PackResult<std::uint32_t> prg_file_span(const PrgHeader& h) {
  const std::uint64_t text_data = std::uint64_t{h.text_len} + h.data_len;
  const std::uint64_t stored = text_data + h.sym_len;
  if (text_data > kU32Max || stored > kU32Max || stored > 0xFFFFFFE3u) {
    return pack_failed("PRG segment lengths exceed the address space");
  }
  return static_cast<std::uint32_t>(stored + GEMDOS_HEADER_LEN);
}

PackResult<ByteVec> pack_fourpak_original_prg(ByteSpan program) {
  auto image = parse_prg(program);
  if (!image) return std::unexpected(std::move(image.error()));
  const PrgHeader& h = image->header;
  if (h.sym_len != 0 || h.reserved != 0 || h.prgflags != 0 || h.absflag != 0) {
    return pack_failed("original Fourpak requires zero symbols/reserved/flags/absolute fields");
  }
  const ByteSpan relocations = image->relocations;
  if (!relocations.empty() && !prg_reloc_stream_terminated(*image)) {
    return pack_failed("original Fourpak relocation table requires a 0x00 end marker");
  }
  const std::uint64_t text_data = std::uint64_t{h.text_len} + h.data_len;
  if (text_data > kU32Max) return pack_failed("PRG relocation payload length overflow");
  auto offsets = parse_prg_relocations(relocations, static_cast<std::uint32_t>(text_data));
  if (!offsets) return std::unexpected(std::move(offsets.error()));
  // The unpacker reads the relocation table's first long and clears words
  // from the end of DATA: both need it at an even address, as TOS's own
  // loader places BSS.
  if (text_data % 2 != 0) return pack_failed("original Fourpak requires an even TEXT + DATA length");
  const ByteSpan body = program.subspan(GEMDOS_HEADER_LEN);
  const std::int64_t s = static_cast<std::int64_t>(body.size());
  if (body.size() > kU32Max) return pack_failed("original Fourpak body exceeds 32-bit placement");

  const FourpakBody encoded = encode_fourpak_body(body);
  const std::int64_t n = static_cast<std::int64_t>(program.size());
  const std::int64_t x = static_cast<std::int64_t>(encoded.tokens_len);
  const std::int64_t p = static_cast<std::int64_t>(encoded.stream.size());
  const std::int64_t a_unrounded = encoded.margin - n + x + 1053;
  if (a_unrounded < 0) return out_of_bounds();
  const std::int64_t a = a_unrounded & ~std::int64_t{1};
  const std::int64_t b2 = (s + 1) & ~std::int64_t{1};
  const std::int64_t unpacker_at = a + b2;
  const std::int64_t e = unpacker_at + static_cast<std::int64_t>(kFourpakUnpackerLen);
  if (e > static_cast<std::int64_t>(kU32Max)) return out_of_bounds();
  const std::int64_t loaded = static_cast<std::int64_t>(text_data) + h.bss_len;
  const std::int64_t j = std::max(loaded, e) - p + 92;
  if (j < 0 || j > static_cast<std::int64_t>(kU32Max)) return out_of_bounds();
  const std::int64_t text_len = p + 208;
  if (text_len > static_cast<std::int64_t>(kU32Max)) {
    return pack_failed("original Fourpak output exceeds 32-bit TEXT length");
  }
  // The unpacker reaches the end of DATA through a 16-bit displacement and
  // clears with a 16-bit word count: a program whose fields would not fit
  // is refused rather than written to run wild.
  const std::int64_t data_end_disp = static_cast<std::int64_t>(text_data) - unpacker_at - 144;
  const std::int64_t clear_count = (unpacker_at - static_cast<std::int64_t>(text_data) + 171) / 2 - 1;
  if (data_end_disp < -32768 || data_end_disp > 32767 || clear_count < 0 || clear_count > 0xFFFF) {
    return out_of_bounds();
  }

  auto relocator = fourpak_relocator();
  if (!relocator) return relocator;
  auto unpacker = fourpak_unpacker();
  if (!unpacker) return unpacker;
  ByteVec& r = *relocator;
  put32(r, kSourceEndAt, static_cast<std::uint64_t>(text_len));
  put32(r, kDestEndAt, static_cast<std::uint64_t>(e));
  // The long loop runs K / 2 + 1 times; the word left over when P is a
  // multiple of 4 moves last.
  const std::uint64_t k = static_cast<std::uint64_t>(p + 170) / 2 - 2;
  put16(r, kOuterCountAt, (k / 2) >> 16);
  put16(r, kInnerCountAt, (k / 2) & 0xFFFF);
  if (p % 4 == 0) put16(r, kLastWordAt, kMoveWord);
  put32(r, kUnpackerJumpAt, static_cast<std::uint64_t>(unpacker_at));
  ByteVec& u = *unpacker;
  put32(u, kTextLenAt, h.text_len);
  put32(u, kDataLenAt, h.data_len);
  put32(u, kBssLenAt, h.bss_len);
  put16(u, kDataEndDispAt, static_cast<std::uint64_t>(data_end_disp) & 0xFFFF);
  put16(u, kClearCountAt, static_cast<std::uint64_t>(clear_count));

  PrgHeader outer;
  outer.text_len = static_cast<std::uint32_t>(text_len);
  outer.bss_len = static_cast<std::uint32_t>(j);
  ByteVec out = prg_header_to_vec(prg_header_bytes(outer));
  out.reserve(out.size() + static_cast<std::size_t>(text_len) + sizeof kRelocationTable);
  out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), encoded.stream.begin(), encoded.stream.end());
  out.insert(out.end(), u.begin(), u.end());
  out.insert(out.end(), std::begin(kRelocationTable), std::end(kRelocationTable));
  return out;
}

}  // namespace vq::pack
