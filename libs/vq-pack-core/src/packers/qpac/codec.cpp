/*
 * Reads and writes the 16-byte QP3! container, bare or as the DATA segment of a program, and
 * decodes its stream. Every entry point that accepts both forms asks qpac_program_span first and
 * falls back to the bare container. Both depack paths meet in depack_qpac_data, which checks the
 * header and the stored length before depack_qpac decodes the tokens. Packing a bare container
 * runs qpac_encode first, because the header needs the length of the finished stream.
 */
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/qpac.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kQpacHeaderBytes = 16;

// The container of a packed program: the DATA segment, whose length is the
// container's, so the relocation table after it is never read as stream.
struct QpacProgramSpan {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

std::optional<QpacProgramSpan> qpac_program_span(ByteSpan input) {
  if (!has_program_header(input)) return std::nullopt;
  const std::uint64_t text = be32_at(input, 2);
  const std::uint64_t data = be32_at(input, 6);
  // The sums are 64-bit, so large header fields cannot wrap past the size test. Requiring 16 bytes
  // of data lets callers read the container's header fields from a returned span without a further
  // check.
  if (data < kQpacHeaderBytes || 28 + text + data > input.size()) return std::nullopt;
  if (!has_magic_at(input, 28 + text, "QP3!")) return std::nullopt;
  return QpacProgramSpan{28 + text, data};
}

// Match lengths come in three steps: codes 0 to 2 give 2 to 4, four more bits give 5 to 19, and a
// further eight give 20 to 275. For example 11 0011 is 5 + 3 = 8, and 11 1111 00000101 is 20 + 5 =
// 25. The bounds must agree with qpac_length_bits and the writer in qpac_encode.
PackResult<std::uint64_t> qpac_length(MsbBitReader& bits) {
  VQ_PACK_TRY(code, read_bits_msb_first(bits, 2));
  if (code < 3) return std::uint64_t{code + 2};
  VQ_PACK_TRY(m, read_bits_msb_first(bits, 4));
  if (m < 15) return std::uint64_t{5 + m};
  VQ_PACK_TRY(x, read_bits_msb_first(bits, 8));
  return std::uint64_t{20 + x};
}

PackResult<ByteVec> qpac_version_depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  // The cap is passed down and applied in depack_qpac, where the output is reserved, so both forms
  // are held to it.
  if (is_qpac_prg(input)) return depack_qpac_prg(input, cap);
  return depack_qpac_data(input, cap);
}

// The family's own options give mode and level; another family's give the
// mode, at level 5 (9 when `pack` is asked for optimal parsing, which the
// checked path refuses first).
PackResult<ByteVec> qpac_version_pack(ByteSpan input, const PackSettings& settings) {
  bool prg = pack_options_prg_mode(settings);
  std::uint8_t level = settings.optimal ? 9 : 5;
  if (const auto* own = std::get_if<QpacOptions>(&settings.options)) {
    prg = own->mode == PackMode::prg;
    level = own->level;
  }
  return prg ? pack_qpac_prg(input, level) : pack_qpac(input, level);
}

}  // namespace

const SingleVersionOps kQpacOps{identify_qpac, qpac_version_depack, qpac_version_pack};

bool has_qpac_magic(ByteSpan input) { return has_magic_at(input, 0, "QP3!"); }

bool is_qpac_prg(ByteSpan input) { return qpac_program_span(input).has_value(); }

// Only the size and the magic are checked here. Whether the packed length fits the input is left
// to depack_qpac_data, so a truncated container can still be identified.
PackResult<QpacHeader> parse_qpac_header(ByteSpan input) {
  if (input.size() < kQpacHeaderBytes) {
    return std::unexpected(PackError(pack_errors::HeaderTooShort{kQpacHeaderBytes, input.size()}));
  }
  if (!has_qpac_magic(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return QpacHeader{be32_at(input, 4), be32_at(input, 8), be32_at(input, 12)};
}

std::vector<DetectHit> detect_qpac(ByteSpan input) {
  if (input.size() < 4) return {};
  if (is_qpac_prg(input) || has_qpac_magic(input)) return {DetectHit{"qpac", "3_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_qpac(ByteSpan input) {
  if (is_qpac_prg(input)) return identify_qpac_prg(input);
  VQ_PACK_TRY(header, parse_qpac_header(input));
  PackMetadata m;
  m.packed_len = header.packed;
  m.unpacked_len = header.unpacked;
  m.header_len = kQpacHeaderBytes;
  m.version = "3_0";
  m.packer_metadata = QpacMetadata{header.unpacked, header.packed};
  m.family = "qpac";
  m.codec = "qpac";
  m.input_len = input.size();
  return m;
}

PackResult<PackMetadata> identify_qpac_prg(ByteSpan input) {
  const auto span = qpac_program_span(input);
  if (!span) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  // The packed length is taken from the segment's size less the header, not from the container's
  // own field, which identify_qpac uses. With 100 bytes of text the container starts at 128 and
  // the reported header length is 144.
  return program_metadata(input, "qpac", "3_0", span->length - kQpacHeaderBytes, be32_at(input, span->start + 4),
                          span->start + kQpacHeaderBytes);
}

PackResult<ByteVec> depack_qpac(ByteSpan stream, std::uint64_t unpacked, std::uint64_t limit) {
  // An empty output succeeds without reading the stream or reserving anything.
  if (unpacked == 0) return ByteVec{};
  auto reserved = decoder_output_new(unpacked, limit);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  ByteVec out = reserved->take();
  MsbBitReader bits(stream, "unexpected EOF in bitstream");
  while (out.size() < unpacked) {
    VQ_PACK_TRY(token, bits.bit());
    if (token == 0) {
      // Literals are eight bits at the current bit position, not whole bytes set between bit
      // bytes, so one reader position serves all tokens.
      VQ_PACK_TRY(literal, read_bits_msb_first(bits, 8));
      out.push_back(static_cast<std::uint8_t>(literal));
      continue;
    }
    VQ_PACK_TRY(wide, bits.bit());
    // The distance is stored less one: 7 bits reach 1 to 128, 12 bits reach 1 to 4096. Zero cannot
    // occur, and the test below refuses a distance that reaches before the first output byte.
    VQ_PACK_TRY(v, read_bits_msb_first(bits, wide != 0 ? 12 : 7));
    const std::uint64_t distance = std::uint64_t{v} + 1;
    if (distance > out.size()) {
      return corrupt(bits.bytes_read(), fmt::format("invalid match offset {} (out len {})", distance, out.size()));
    }
    VQ_PACK_TRY(length, qpac_length(bits));
    // The last match may run past the declared length and is cut there, so the loop ends on
    // exactly that many bytes. The copy goes byte by byte because a distance shorter than the
    // length reads bytes this same match has made.
    for (std::uint64_t k = std::min(length, unpacked - out.size()); k > 0; --k) {
      out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

PackResult<ByteVec> depack_qpac_data(ByteSpan container, std::uint64_t limit) {
  VQ_PACK_TRY(header, parse_qpac_header(container));
  const std::uint64_t n = container.size();
  // Widened before the addition, since a packed length near 2^32 would wrap and pass the test.
  // Input beyond the declared stream is ignored.
  const std::uint64_t need = std::uint64_t{header.packed} + kQpacHeaderBytes;
  if (n < need) return corrupt(n, fmt::format("input truncated (need {} bytes, got {})", need, n));
  auto out = depack_qpac(container.subspan(kQpacHeaderBytes, header.packed), header.unpacked, limit);
  if (!out) return out;
  if (out->size() != header.unpacked) {
    return corrupt(n, fmt::format("unpacked length mismatch (expected {}, got {})", header.unpacked, out->size()));
  }
  return out;
}

PackResult<ByteVec> depack_qpac_prg(ByteSpan input, std::uint64_t limit) {
  const auto span = qpac_program_span(input);
  if (!span) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  // The span is cut to the DATA segment, so a packed length larger than the segment fails as
  // truncated even when more file follows.
  return depack_qpac_data(input.subspan(span->start, span->length), limit);
}

// Fields are written high byte first, as be32_at reads them back: 0x00012345 becomes 00 01 23 45.
// The order unpacked, packed, reserved matches offsets 4, 8 and 12 in parse_qpac_header.
void write_qpac_header(ByteVec& out, std::uint32_t unpacked, std::uint32_t packed, std::uint32_t reserved) {
  out.insert(out.end(), {'Q', 'P', '3', '!'});
  for (std::uint32_t v : {unpacked, packed, reserved}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

PackResult<ByteVec> pack_qpac(ByteSpan input, std::uint8_t level) {
  auto stream = qpac_encode(input, level);
  if (!stream) return stream;
  ByteVec out;
  out.reserve(kQpacHeaderBytes + stream->size());
  // Both lengths fit: the input is within the ceiling and its stream at most
  // nine bits a byte.
  write_qpac_header(out, static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream->size()), 0);
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

}  // namespace vq::pack
