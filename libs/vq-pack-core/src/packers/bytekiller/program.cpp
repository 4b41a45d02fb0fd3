#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "packers/bytekiller/loader_texts.hpp"
#include "vq/pack/packers/bytekiller.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// The loader bytes a historical program is known by: the register save, the
// PC-relative load of the container and the length move (2.0, with the
// second PC-relative load four bytes on), or the supervisor call (3.0).
constexpr std::array<std::uint8_t, 10> kHistoricalV20 = {0x48, 0xE7, 0xFF, 0x1E, 0x47, 0xFA, 0x01, 0x88, 0x26, 0x3C};
constexpr std::array<std::uint8_t, 16> kHistoricalV30 = {0x48, 0xE7, 0xFF, 0x1E, 0x42, 0xA7, 0x3F, 0x3C,
                                                         0x00, 0x20, 0x4E, 0x41, 0x2F, 0x40, 0x00, 0x02};
constexpr std::uint64_t kV20Start = 426;
constexpr std::uint64_t kV30Start = 416;

bool is_program(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

template <std::size_t N>
bool holds(ByteSpan input, std::uint64_t at, const std::array<std::uint8_t, N>& bytes) {
  return input.size() >= at + N && std::equal(bytes.begin(), bytes.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

// The container of n bytes at `start` when the file holds at least one byte
// after it and its header declares exactly n - 12 stream bytes.
std::optional<BytekillerSpan> container_at(ByteSpan input, std::uint64_t start, std::uint32_t n) {
  if (start + n >= input.size()) return std::nullopt;
  auto h = read_bytekiller_header(input.subspan(start, n));
  if (!h || std::uint64_t{h->packed_len} + 12 != n) return std::nullopt;
  return BytekillerSpan{start, start + n};
}

PackResult<BytekillerLoader> bytekiller_loader_from(std::string_view text, std::string_view packer,
                                                   std::uint64_t length_field) {
  VQ_PACK_TRY(bytes, decode_prg_stub_hex(packer, text));
  return BytekillerLoader{bytes, length_field};
}

// The loader bytes equal, but for the four of the container length.
bool loader_matches_except_field(ByteSpan code, const BytekillerLoader& loader) {
  for (std::size_t i = 0; i < loader.bytes.size(); ++i) {
    if (i >= loader.length_field && i < loader.length_field + 4) continue;
    if (code[i] != loader.bytes[i]) return false;
  }
  return true;
}

using FindFn = std::optional<BytekillerSpan> (*)(ByteSpan);

PackResult<PackMetadata> identify_prg(ByteSpan input, std::string_view version_id, FindFn find) {
  const auto span = find(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  VQ_PACK_TRY(h, read_bytekiller_header(input.subspan(span->start, span->end - span->start)));
  PackMetadata m;
  m.packed_len = h.packed_len;
  m.unpacked_len = h.unpacked_len;
  m.header_len = span->start + 12;
  m.version = std::string(version_id);
  m.family = "bytekiller";
  m.codec = "bytekiller";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_prg(ByteSpan input, FindFn find, std::string_view short_detail) {
  const auto span = find(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan container = input.subspan(span->start, span->end - span->start);
  VQ_PACK_TRY(h, read_bytekiller_header(container));
  if (container.size() - 12 < h.packed_len) return corrupt(0, short_detail);
  return depack_bytekiller_stream(container.subspan(12, h.packed_len), h.checksum, h.unpacked_len, span->start + 8);
}

}  // namespace

PackResult<BytekillerLoader> bytekiller_corrected_loader(std::string_view version_id) {
  if (version_id == "2_0") return bytekiller_loader_from(bytekiller_corrected_v20_text(), "Bytekiller", 10);
  if (version_id == "3_0") return bytekiller_loader_from(bytekiller_corrected_v30_text(), "Bytekiller 3.0", 22);
  return pack_failed("unsupported Bytekiller executable loader version");
}

PackResult<ByteVec> bytekiller_corrected_loader_bytes(std::string_view version_id) {
  VQ_PACK_TRY(loader, bytekiller_corrected_loader(version_id));
  return loader.bytes;
}

PackResult<BytekillerLoader> bytekiller_earlier_corrected_loader(std::string_view version_id) {
  if (version_id == "2_0") return bytekiller_loader_from(bytekiller_earlier_v20_text(), "Bytekiller", 10);
  if (version_id == "3_0") return bytekiller_loader_from(bytekiller_earlier_v30_text(), "Bytekiller 3.0", 22);
  return pack_failed("unsupported Bytekiller executable loader version");
}

std::optional<BytekillerSpan> match_bytekiller_corrected_loader(ByteSpan input, std::string_view version_id) {
  if (version_id != "2_0" && version_id != "3_0") return std::nullopt;
  // The current loader first; the earlier revision only when it does not
  // fit, and the first that fits decides.
  for (const auto loader_of : {bytekiller_corrected_loader, bytekiller_earlier_corrected_loader}) {
    const auto loader = loader_of(version_id);
    if (!loader) continue;
    const std::uint64_t m = loader->bytes.size();
    if (!is_program(input) || input.size() < 28 + m) continue;
    if (!loader_matches_except_field(input.subspan(28, m), *loader)) continue;
    return container_at(input, 28 + m, *bytes_read_be_u32(input, 28 + loader->length_field));
  }
  return std::nullopt;
}

std::optional<BytekillerSpan> bytekiller_prg_find_payload_v20(ByteSpan input) {
  if (auto span = match_bytekiller_corrected_loader(input, "2_0")) return span;
  if (input.size() < 438 || !is_program(input) || !holds(input, 28, kHistoricalV20)) return std::nullopt;
  if (input[42] != 0x49 || input[43] != 0xFA) return std::nullopt;
  return container_at(input, kV20Start, *bytes_read_be_u32(input, 38));
}

std::optional<BytekillerSpan> bytekiller_prg_find_payload_v30(ByteSpan input) {
  if (auto span = match_bytekiller_corrected_loader(input, "3_0")) return span;
  if (input.size() < 428 || !is_program(input) || !holds(input, 28, kHistoricalV30)) return std::nullopt;
  return container_at(input, kV30Start, *bytes_read_be_u32(input, 50));
}

bool is_bytekiller_prg_v20(ByteSpan input) { return bytekiller_prg_find_payload_v20(input).has_value(); }
bool is_bytekiller_prg_v30(ByteSpan input) { return bytekiller_prg_find_payload_v30(input).has_value(); }

PackResult<PackMetadata> identify_bytekiller_prg_v20(ByteSpan input, std::string_view version_id) {
  return identify_prg(input, version_id, bytekiller_prg_find_payload_v20);
}

PackResult<PackMetadata> identify_bytekiller_prg_v30(ByteSpan input, std::string_view version_id) {
  return identify_prg(input, version_id, bytekiller_prg_find_payload_v30);
}

PackResult<ByteVec> depack_bytekiller_prg_v20(ByteSpan input) {
  return depack_prg(input, bytekiller_prg_find_payload_v20,
                    "Bytekiller 2.0 container is shorter than the stream its header declares");
}

PackResult<ByteVec> depack_bytekiller_prg_v30(ByteSpan input) {
  return depack_prg(input, bytekiller_prg_find_payload_v30,
                    "Bytekiller 3.0 container is shorter than the stream its header declares");
}

PackResult<ByteVec> bytekiller_prg_repair(ByteSpan input, LoaderFlavour loader, std::string_view version_id) {
  if (version_id != "2_0" && version_id != "3_0") return pack_failed("unsupported Bytekiller executable loader version");
  if (loader == LoaderFlavour::historical) {
    if (input.size() < 28) return std::unexpected(PackError(UnknownFormat{}));
  } else if (input.size() < 28 || !is_program(input)) {
    return std::unexpected(PackError(InvalidOptions{"bytekiller", "PRG pack requires a GEMDOS executable input"}));
  }
  // PENDING: the historical loader templates of the stub store, the
  // corrected loaders and the program reader replace this answer; until
  // then no Bytekiller program is built.
  return std::unexpected(not_available_yet("Bytekiller program packing"));
}

std::optional<BytekillerSpan> bytekiller_v20r_prg_find_payload(ByteSpan input) {
  // PENDING: the 2.0r program template (the 364-byte loader behind its
  // header) replaces this answer; until it is stored, 2.0r programs are not
  // recognised (the data trailer is).
  static_cast<void>(input);
  return std::nullopt;
}

PackResult<PackMetadata> identify_bytekiller_prg_v20r(ByteSpan input) {
  const auto span = bytekiller_v20r_prg_find_payload(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  auto m = identify_bytekiller_v20r_as(input.subspan(span->start, span->end - span->start), "2_0r");
  if (!m) return m;
  m->header_len = span->start;
  m->input_len = input.size();
  m->is_program = true;
  return m;
}

PackResult<ByteVec> depack_bytekiller_prg_v20r(ByteSpan input, std::optional<std::uint64_t> limit) {
  const auto span = bytekiller_v20r_prg_find_payload(input);
  if (!span) return std::unexpected(PackError(UnknownFormat{}));
  // PENDING: the program reader's relocation checks of the unpacked file
  // come here with the template; no program reaches this line before then.
  return depack_bytekiller_v20r(input.subspan(span->start, span->end - span->start), limit);
}

PackResult<ByteVec> pack_bytekiller_prg_v20r(ByteSpan input, BytekillerCompression) {
  if (input.size() <= 27 || !is_program(input)) {
    return std::unexpected(PackError(InvalidOptions{"bytekiller", "PRG pack requires a GEMDOS executable input"}));
  }
  // PENDING: the program reader's checks and the stored 2.0r template
  // replace this answer; until then no 2.0r program is built.
  return std::unexpected(not_available_yet("Byte Killer 2.0r program template"));
}

}  // namespace vq::pack
