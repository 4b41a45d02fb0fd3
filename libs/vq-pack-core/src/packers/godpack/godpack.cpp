#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/godpack/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/godpack.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// Both magics read; the writer and the loader use "VIRU".
constexpr std::string_view kMagics[] = {"VIRU", "MLPK"};
constexpr std::uint64_t kHeaderLen = kGodpackHeaderLen;
constexpr std::uint64_t kGodpackMaxLen = 0xFFFFFFFFu;

bool has_either_magic(ByteSpan input) {
  return std::any_of(std::begin(kMagics), std::end(kMagics), [&](std::string_view m) { return has_magic_at(input, 0, m); });
}

constexpr char kGodpackLoader[] =
#include "packers/godpack/loaders/marlpack.hex.inc"
    ;

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, kHeaderLen); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_marlpack_prg(input);
  if (input.size() < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, input.size()}));
  if (!has_either_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  PackMetadata m;
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 12);
  m.header_len = kHeaderLen;
  m.version = "0";
  m.packer_metadata = GodpackMetadata{be32_at(input, 12), be32_at(input, 16)};
  m.family = "godpack";
  m.codec = "godpack";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (program_form(input)) return depack_marlpack_prg_limited(input, limit.value_or(kDefaultDepackLimit));
  return depack_marlpack(input, limit);
}

// Other families' options pack data: only the family's own record asks for
// the program.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<GodpackOptions>(&settings.options);
  if (own != nullptr && own->mode == PackMode::prg) return pack_marlpack_prg(input);
  return pack_godpack(input);
}

}  // namespace

const SingleVersionOps kGodpackOps{identify, depack, pack};

std::vector<DetectHit> detect_godpack(ByteSpan input) {
  if (has_either_magic(input)) return {DetectHit{"godpack", "0", 0, 0}};
  if (auto segment = program_form(input)) return {DetectHit{"godpack", "0", segment->offset, 0}};
  return {};
}

PackResult<PackMetadata> identify_marlpack_prg(ByteSpan input) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(PackFailed{"not a MarlPack PRG executable"}));
  const ByteSpan c = segment->container;
  PackMetadata m = program_metadata(input, "godpack", "0", c.size(), be32_at(c, 12), segment->offset + kHeaderLen);
  m.packer_metadata = GodpackMetadata{be32_at(c, 12), be32_at(c, 16)};
  return m;
}

bool is_marlpack_prg(ByteSpan input) { return program_form(input).has_value(); }

GodpackMagicProbe godpack_magic_probe(ByteSpan input) { return {has_magic_at(input, 0, kMagics[0]), kMagics[0]}; }

PackResult<GodpackHeader> parse_godpack_header(ByteSpan input) {
  if (input.size() < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, input.size()}));
  if (!godpack_magic_probe(input).matches) return std::unexpected(PackError(MagicMismatch{0}));
  GodpackHeader h;
  std::copy_n(input.begin(), h.magic.size(), h.magic.begin());
  h.reserved = be32_at(input, 4);
  h.packed_size = be32_at(input, 8);
  h.unpacked_size = be32_at(input, 12);
  h.intermediate_size = be32_at(input, 16);
  return h;
}

PackResult<PackMetadata> identify_godpack_data(ByteSpan input) {
  VQ_PACK_TRY(h, parse_godpack_header(input));
  PackMetadata m;
  m.packed_len = h.packed_size;
  m.unpacked_len = h.unpacked_size;
  m.header_len = kHeaderLen;
  m.version = "0";
  m.packer_metadata = GodpackMetadata{h.unpacked_size, h.intermediate_size};
  m.family = "godpack";
  m.codec = "godpack";
  const std::uint64_t spans = std::min<std::uint64_t>(std::uint64_t{h.packed_size} + kHeaderLen, 0xFFFFFFFFu);
  m.input_len = std::min<std::uint64_t>(input.size(), spans);
  return m;
}

PackResult<ByteVec> depack_marlpack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, input.size()}));
  if (!has_either_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint64_t packed = be32_at(input, 8);
  const std::uint64_t unpacked = be32_at(input, 12);
  const std::uint64_t intermediate = be32_at(input, 16);
  if (limit && unpacked > *limit) return std::unexpected(PackError(OutputTooLarge{unpacked, *limit}));
  if (input.size() < packed + kHeaderLen) {
    return corrupt(input.size(), "input payload truncated before declared packed_size");
  }
  VQ_PACK_TRY(middle, depack_marlpack_lz77b(input.subspan(kHeaderLen, packed), intermediate));
  return depack_marlpack_rle(middle, unpacked);
}

PackResult<ByteVec> depack_marlpack_unlimited(ByteSpan input) { return depack_marlpack(input, std::nullopt); }

PackResult<ByteVec> depack_marlpack_prg_limited(ByteSpan input, std::uint64_t limit) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(PackFailed{"not a MarlPack PRG executable"}));
  return depack_marlpack(segment->container, limit);
}

// The program's header words are not trusted with a reservation: the
// default limit holds the unpacked size, and the first stage grows as its
// stream really produces.
PackResult<ByteVec> depack_marlpack_prg(ByteSpan input) {
  return depack_marlpack_prg_limited(input, kDefaultDepackLimit);
}

PackResult<ByteVec> pack_godpack(ByteSpan input) {
  if (input.size() > kGodpackMaxLen) return pack_failed("MarlPack input exceeds 4 GiB");
  const ByteVec rle = pack_marlpack_rle(input);
  const ByteVec lz = pack_marlpack_lz77b(rle);
  if (lz.size() > kGodpackMaxLen - kHeaderLen) return pack_failed("MarlPack stream exceeds 4 GiB");
  ByteVec out;
  out.reserve(kHeaderLen + lz.size());
  out.insert(out.end(), {'V', 'I', 'R', 'U', 0, 0, 0, 0});
  for (std::uint64_t v : {std::uint64_t{lz.size()}, std::uint64_t{input.size()}, std::uint64_t{rle.size()}}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  out.insert(out.end(), lz.begin(), lz.end());
  return out;
}

std::string_view godpack_loader_text() { return {kGodpackLoader, sizeof kGodpackLoader - 1}; }

PackResult<ByteVec> marlpack_prg_stub() {
  const PrgStubRow* row = find_prg_stub("MarlPack");
  if (row == nullptr) return pack_failed("internal: no MarlPack PRG stub");
  VQ_PACK_TRY(stub, prg_stub_template(*row));
  if (stub.size() != kGodpackLoaderLen || !has_magic_at(stub, kGodpackLoaderMagicAt, kMagics[0])) {
    return pack_failed("internal: the MarlPack loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_marlpack_prg(ByteSpan input) {
  if (!has_program_header(input)) {
    return std::unexpected(PackError(InvalidOptions{"godpack", "PRG pack requires a GEMDOS executable input"}));
  }
  VQ_PACK_TRY(container, pack_godpack(input));
  VQ_PACK_TRY(stub, marlpack_prg_stub());
  if (auto relocs = check_prg_relocations(input); !relocs) return std::unexpected(std::move(relocs.error()));
  const std::uint32_t bss = be32_at(input, 10);
  if (bss == 0xFFFFFFFFu) return pack_failed("PRG BSS word alignment exceeds the address space");
  const std::uint32_t even_bss = (bss + 1u) & ~std::uint32_t{1};
  return build_prg_from_stub(stub, container, PrgPatch{kGodpackLengthAt, static_cast<std::uint32_t>(input.size())},
                             PrgPatch{kGodpackBssAt, even_bss});
}

}  // namespace vq::pack
