/*
 * Wraps the bit stream of pack_idragon_stream in a 16-byte "ID1!" header and undoes that again,
 * either as a bare container or as the data segment of a GEMDOS program. The program entries all
 * find the container through program_container and then rely on its checks, so identify and depack
 * accept the same files. Packing a program stores the whole executable, header included, as the
 * container's plaintext and hands the result to the shared stub builder.
 */
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/idragon/loader_text.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/idragon.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagic = "ID1!";

constexpr char kIdragonV10LoaderHex[] =
#include "packers/idragon/loaders/idragon_v10.hex.inc"
    ;

// Appends the most significant byte first, the order in which bytes_read_be_u32 takes the header
// words back.
void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The data segment of a 1.0 packed program.
std::optional<ByteSpan> program_container(ByteSpan input) {
  // The 28 bytes cover the program header, so the reads at 2 and 6 below cannot come back empty.
  if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) return std::nullopt;
  // The sum is made in 64 bits, so a huge text length cannot wrap around and pass the bounds
  // check.
  const std::uint64_t start = 28 + std::uint64_t{*bytes_read_be_u32(input, 2)};
  const std::uint64_t data = *bytes_read_be_u32(input, 6);
  // At least 16 data bytes guarantee a full container header, which the subtraction in identify
  // needs. With 100 text and 500 data bytes, start is 128 and the file must hold 628 bytes;
  // anything after them is ignored.
  if (data < 16 || start + data > input.size()) return std::nullopt;
  const ByteSpan segment = input.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(data));
  if (!is_idragon_id1(segment)) return std::nullopt;
  return segment;
}

}  // namespace

bool is_idragon_id1(ByteSpan data) {
  return data.size() >= 4 && std::equal(kMagic.begin(), kMagic.end(), data.begin());
}

PackResult<IdragonId1Header> parse_idragon_id1_header(ByteSpan input) {
  if (input.size() < 16) return std::unexpected(PackError(HeaderTooShort{16, input.size()}));
  if (!is_idragon_id1(input)) return std::unexpected(PackError(MagicMismatch{0}));
  return IdragonId1Header{*bytes_read_be_u32(input, 4), *bytes_read_be_u32(input, 8), *bytes_read_be_u32(input, 12)};
}

PackResult<ByteVec> depack_idragon_id1(ByteSpan input) {
  VQ_PACK_TRY(h, parse_idragon_id1_header(input));
  // Widened before adding, so a stream length near the 32-bit maximum still fails the comparison.
  // Bytes past the declared stream are allowed and not read.
  const std::uint64_t need = std::uint64_t{h.stream_len} + 16;
  if (input.size() < need) {
    return corrupt(input.size(), fmt::format("input truncated (need {} bytes, got {})", need, input.size()));
  }
  VQ_PACK_TRY(out, depack_idragon_codec(input.subspan(16, h.stream_len), h.unpacked_len));
  if (out.size() != h.unpacked_len) {
    return corrupt(input.size(), fmt::format("unpacked length mismatch (expected {}, got {})", h.unpacked_len, out.size()));
  }
  return out;
}

ByteVec pack_idragon(ByteSpan input, std::uint8_t level) {
  const ByteVec stream = pack_idragon_stream(input, level);
  ByteVec out(kMagic.begin(), kMagic.end());
  out.reserve(16 + stream.size());
  // The header order is plaintext length, stream length, then a zero word; empty input gives just
  // these 16 bytes.
  put_be32(out, static_cast<std::uint32_t>(input.size()));
  put_be32(out, static_cast<std::uint32_t>(stream.size()));
  put_be32(out, 0);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

bool is_idragon_v10_prg(ByteSpan input) { return program_container(input).has_value(); }

PackResult<PackMetadata> identify_idragon_v10_prg(ByteSpan input, std::string_view version_id) {
  const auto segment = program_container(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  PackMetadata m;
  m.packed_len = segment->size() - 16;
  m.unpacked_len = *bytes_read_be_u32(*segment, 4);
  // 28 bytes of program header, the text segment and 16 of container header: 144 for a text of
  // 100.
  m.header_len = text + 44;
  m.version = std::string(version_id);
  m.family = "idragon";
  m.codec = "idragon";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_idragon_v10_prg(ByteSpan input) {
  const auto segment = program_container(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  return depack_idragon_id1(*segment);
}

// The view leaves out the array's terminating zero.
std::string_view idragon_v10_loader_text() { return {kIdragonV10LoaderHex, sizeof kIdragonV10LoaderHex - 1}; }

PackResult<ByteVec> idragon_v10_loader_stub() {
  const PrgStubRow* row = find_prg_stub("Idragon");
  if (row == nullptr) return std::unexpected(PackError(PackFailed{"internal: no Ivory Dragon 1.0 PRG stub"}));
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_idragon_prg(ByteSpan program, std::uint8_t level) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"idragon", "PRG pack requires a GEMDOS executable input"}));
  }
  const PrgStubRow* row = find_prg_stub("Idragon");
  if (row == nullptr) return std::unexpected(PackError(PackFailed{"internal: no Ivory Dragon 1.0 PRG stub"}));
  const ByteVec container = pack_idragon(program, level);
  // The loader's words: the BSS rounded up to even, then the file's length.
  // The shared build checks the relocation stream, which the loader follows
  // without bounds of its own, and that the file and its BSS fit 32 bits,
  // as the loader adds them.
  return build_prg_for_stub(*row, container, program);
}

}  // namespace vq::pack
