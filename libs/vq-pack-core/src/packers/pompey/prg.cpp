#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/pompey/loader_texts.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/pompey.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kLoaderV15[] =
#include "packers/pompey/loaders/v1_5.hex.inc"
    ;
constexpr char kLoaderV19[] =
#include "packers/pompey/loaders/v1_9.hex.inc"
    ;

constexpr std::uint64_t kLoaderLen = 456;
constexpr std::uint64_t kOtherLoaderEnd = 444;

bool ends_in_popi(ByteSpan b) {
  return b.size() >= 4 && b[b.size() - 4] == 'P' && b[b.size() - 3] == 'O' && b[b.size() - 2] == 'P' &&
         b[b.size() - 1] == 'I';
}

bool loader_code_matches(ByteSpan input, ByteSpan loader) {
  return loader.size() == kLoaderLen && std::equal(input.begin() + 28, input.begin() + kLoaderLen, loader.begin() + 28);
}

PackMetadata blob_metadata(std::string_view version, std::uint64_t input_len) {
  PackMetadata m;
  m.version = std::string(version);
  m.family = "pompey";
  m.codec = "pompey";
  m.input_len = input_len;
  return m;
}

}  // namespace

std::string_view pompey_v1_5_loader_text() { return {kLoaderV15, sizeof kLoaderV15 - 1}; }
std::string_view pompey_v1_9_loader_text() { return {kLoaderV19, sizeof kLoaderV19 - 1}; }

std::optional<PompeyPayload> pompey_prg_find_payload_with(ByteSpan input, ByteSpan loader_v15, ByteSpan loader_v19) {
  if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) return std::nullopt;
  const bool ours = input.size() >= kLoaderLen &&
                    (loader_code_matches(input, loader_v15) || loader_code_matches(input, loader_v19));
  const std::uint64_t offset = ours ? kLoaderLen : kOtherLoaderEnd;
  // Two 32-bit sizes cannot wrap a 64-bit sum.
  const std::uint64_t end = 28 + std::uint64_t{*bytes_read_be_u32(input, 2)} + *bytes_read_be_u32(input, 6);
  if (end < offset || end > input.size() || end - offset < 12) return std::nullopt;
  return PompeyPayload{offset, input.subspan(offset, end - offset)};
}

std::optional<PompeyPayload> pompey_prg_find_payload(ByteSpan input) {
  const auto v15 = pompey_prg_stub_v15();
  const auto v19 = pompey_prg_stub_v19();
  if (!v15 || !v19) return std::nullopt;
  return pompey_prg_find_payload_with(input, *v15, *v19);
}

std::optional<PompeyPayload> pompey_prg_blob(const std::optional<PompeyPayload>& payload) {
  if (!payload || !ends_in_popi(payload->bytes)) return std::nullopt;
  return payload;
}

namespace {

PackResult<ByteVec> decode_pompey_prg_stub_hex(std::string_view text) { return decode_prg_stub_hex("Pompey", text); }

// Each of the two loaders is decoded once per process, on first use, and
// then shared read-only.
const std::optional<ByteVec>& pompey_prg_stub_cell(std::string_view variant) {
  static const PrgStubCell v15{find_prg_stub("Pompey", "1_5")->text, &decode_pompey_prg_stub_hex};
  static const PrgStubCell v19{find_prg_stub("Pompey", "1_9")->text, &decode_pompey_prg_stub_hex};
  return variant == "1_9" ? v19.get() : v15.get();
}

}  // namespace

// A cell holds none only when its stored text does not decode, which the
// tests of the stored texts rule out.
PackResult<ByteVec> pompey_prg_stub_v15() {
  if (const auto& cell = pompey_prg_stub_cell("1_5")) return *cell;
  return pack_failed("invalid Pompey PRG stub hex");
}
PackResult<ByteVec> pompey_prg_stub_v19() {
  if (const auto& cell = pompey_prg_stub_cell("1_9")) return *cell;
  return pack_failed("invalid Pompey PRG stub hex");
}

PackResult<PackMetadata> identify_pompey_prg_at(ByteSpan input, const PompeyPayload& blob, std::string_view version) {
  const std::uint64_t span = blob.bytes.size();
  // The span holds at least 12 bytes and ends in "POPI".
  if (std::uint64_t{*bytes_read_be_u32(blob.bytes, span - 12)} != span) {
    return corrupt(span - 12, "Pompey packed_len does not match the blob length");
  }
  PackMetadata m = blob_metadata(version, input.size());
  m.packed_len = span - 12;
  m.unpacked_len = *bytes_read_be_u32(blob.bytes, span - 8);
  m.header_len = blob.offset + 12;
  m.is_program = true;
  return m;
}

PackResult<PackMetadata> identify_pompey_prg(ByteSpan input, std::string_view version) {
  const auto blob = pompey_prg_blob(pompey_prg_find_payload(input));
  if (!blob) return std::unexpected(PackError(UnknownFormat{}));
  return identify_pompey_prg_at(input, *blob, version);
}

PackResult<PackMetadata> identify_pompey(ByteSpan input, std::string_view version) {
  if (const auto blob = pompey_prg_blob(pompey_prg_find_payload(input))) {
    return identify_pompey_prg_at(input, *blob, version);
  }
  VQ_PACK_TRY(unpacked, read_pompey_trailer(input));
  PackMetadata m = blob_metadata(version, input.size());
  m.packed_len = input.size() - 12;
  m.unpacked_len = unpacked;
  m.header_len = 12;
  m.packer_metadata = PompeyMetadata{unpacked, input.size()};
  return m;
}

std::vector<DetectHit> detect_pompey(ByteSpan input) {
  const auto blob = pompey_prg_blob(pompey_prg_find_payload(input));
  std::optional<std::uint64_t> detail;
  if (blob) detail = blob->offset + blob->bytes.size() - 4;
  if (!detail && read_pompey_trailer(input)) detail = input.size() - 4;
  if (!detail) return {};
  // Every release reads the blob; which one wrote it is not told.
  return {DetectHit{"pompey", "1_5", *detail, 0}, DetectHit{"pompey", "1_9", *detail, 0},
          DetectHit{"pompey", "1_9a", *detail, 0}};
}

PackResult<ByteVec> pack_pompey_prg(ByteSpan program, bool v19) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"pompey", "PRG pack requires a GEMDOS executable input"}));
  }
  // The loader walks the program's relocation stream to its end byte.
  if (auto ok = check_prg_relocations(program); !ok) return std::unexpected(ok.error());
  VQ_PACK_TRY(loader, v19 ? pompey_prg_stub_v19() : pompey_prg_stub_v15());
  return build_pompey_prg(program, loader, v19);
}

PackResult<ByteVec> build_pompey_prg(ByteSpan program, ByteSpan loader, bool v19) {
  if (loader.size() != kLoaderLen) return pack_failed("internal: the Pompey loader is not 456 bytes long");
  VQ_PACK_TRY(blob, pack_pompey(program, v19));
  ByteVec out(loader.begin(), loader.end());
  // Formed in 64 bits: a blob near 4 GiB must not wrap the text length.
  const std::uint64_t text_len64 = std::uint64_t{out.size()} + blob.size() - 28;
  if (text_len64 > 0xFFFFFFFFull) return pack_failed("Pompey input exceeds its 32-bit length field");
  const auto text_len = static_cast<std::uint32_t>(text_len64);
  for (int i = 0; i < 4; ++i) out[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text_len >> (24 - 8 * i));
  out.insert(out.end(), blob.begin(), blob.end());
  out.insert(out.end(), 4, 0);
  return out;
}

}  // namespace vq::pack
