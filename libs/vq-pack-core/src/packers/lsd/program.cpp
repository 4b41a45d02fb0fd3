#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/lsd/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

// The first code bytes of the LSD 1.2 loader: what recognition compares.
constexpr std::array<std::uint8_t, 16> kLoaderSignature = {0x26, 0x6F, 0x00, 0x04, 0x24, 0x6B, 0x00, 0x08,
                                                           0x45, 0xEA, 0xFF, 0xE4, 0x22, 0x3A, 0x01, 0x9E};
constexpr std::uint64_t kShortestProgram = 476;
constexpr std::uint32_t kBssSlot = 452;
constexpr std::uint32_t kFileLenSlot = 456;

constexpr char kLsdLoader[] =
#include "packers/lsd/loaders/lsd.hex.inc"
    ;

bool end_magic_at(ByteSpan in, std::uint64_t pos) {
  return pos <= in.size() && in.size() - pos >= 4 && in[pos] == 'E' && in[pos + 1] == 'N' && in[pos + 2] == 'D' &&
         in[pos + 3] == '!';
}

// The program's DATA length when the header and loader signature match and
// the file holds the loader and the whole DATA segment.
std::optional<std::uint64_t> lsd_prg_data_len(ByteSpan in) {
  if (in.size() < kShortestProgram || in[0] != 0x60 || in[1] != 0x1A) return std::nullopt;
  if (!std::equal(kLoaderSignature.begin(), kLoaderSignature.end(), in.begin() + 28)) return std::nullopt;
  const std::uint64_t data = *bytes_read_be_u32(in, 6);
  if (in.size() < data + kLsdPrgPayloadOffset) return std::nullopt;
  return data;
}

std::unexpected<PackError> unknown() { return std::unexpected(PackError(pack_errors::UnknownFormat{})); }

}  // namespace

std::optional<LsdPrgPayload> lsd_prg_find_payload(ByteSpan input) {
  const auto data = lsd_prg_data_len(input);
  if (!data) return std::nullopt;
  const std::uint64_t n = *data;
  if (n >= 5) {
    // A pad byte may follow an item of odd length, leaving its magic one byte earlier.
    if (end_magic_at(input, n + 455)) return LsdPrgPayload{n - 1};
    if (end_magic_at(input, n + 456)) return LsdPrgPayload{n};
    return std::nullopt;
  }
  if (n == 4 && end_magic_at(input, kLsdPrgPayloadOffset)) return LsdPrgPayload{4};
  return std::nullopt;
}

PackResult<PackMetadata> identify_lsd_prg(ByteSpan input, std::string_view version) {
  const auto found = lsd_prg_find_payload(input);
  if (!found) return unknown();
  const std::uint64_t c = found->payload_len;
  if (c <= 15) return std::unexpected(PackError(pack_errors::HeaderTooShort{16, c}));
  PackMetadata m;
  m.packed_len = c - 16;
  m.unpacked_len = *bytes_read_be_u32(input, c + 452);
  m.header_len = kLsdPrgPayloadOffset + 16;
  m.version = std::string(version);
  m.family = "lsd";
  m.codec = "lsd";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_lsd_prg_limited(ByteSpan input, std::uint64_t limit) {
  const auto found = lsd_prg_find_payload(input);
  if (!found) return unknown();
  return depack_lsd_end_limited(input.subspan(kLsdPrgPayloadOffset, found->payload_len), limit);
}

PackResult<ByteVec> depack_lsd_prg(ByteSpan input) { return depack_lsd_prg_limited(input, kDefaultDepackLimit); }

std::string_view lsd_loader_text() { return {kLsdLoader, sizeof kLsdLoader - 1}; }

PackResult<ByteVec> lsd_prg_stub() {
  const PrgStubRow* row = find_prg_stub("LSD");
  if (row == nullptr) return pack_failed("internal: no LSD PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kLsdPrgPayloadOffset || !has_program_header(*stub) ||
      !std::equal(kLoaderSignature.begin(), kLoaderSignature.end(), stub->begin() + 28)) {
    return pack_failed("internal: the LSD loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_lsd_prg(ByteSpan program) {
  if (program.size() <= 27 || !has_program_header(program)) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{"lsd", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = lsd_prg_stub();
  if (!stub) return stub;
  auto item = pack_lsd_end(program);
  if (!item) return item;
  // The BSS that cannot be made even is named before the relocation gate,
  // which would refuse it only as a program too large for memory.
  const std::uint32_t bss = be32_at(program, 10);
  if (bss == 0xFFFFFFFFu) return pack_failed("PRG BSS word alignment exceeds the address space");
  // The loader walks the relocation stream without bounds of its own, and
  // clears a BSS that must fit in memory.
  auto relocations = check_prg_relocations(program);
  if (!relocations) return std::unexpected(std::move(relocations.error()));
  const std::uint32_t even_bss = (bss + 1) & ~std::uint32_t{1};
  return build_prg_from_stub(*stub, *item, PrgPatch{kFileLenSlot, static_cast<std::uint32_t>(program.size())},
                             PrgPatch{kBssSlot, even_bss});
}

}  // namespace vq::pack
