#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/multipak/loader_text.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/prg_stubs.hpp"

// Multi-Pak 1.0: the 01 "ZEK" container, bare or behind the 386-byte loader.
namespace vq::pack {
namespace {

constexpr char kMultipakLoaderHex[] =
#include "packers/multipak/loaders/multipak.hex.inc"
    ;

constexpr std::string_view kMagic{"\x01ZEK", 4};
constexpr LoaderForm kProgram{"multipak", "1_0", kMagic, 386, 396, 392, 396, 10};

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return identify_multipak_prg(input, kProgram.version);
  return identify_multipak(input);
}

// A program's container is held to the caller's limit as a bare one is;
// without one, to the default.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (is_loader_program(input, kProgram)) return depack_multipak(input.subspan(kProgram.container_at), bound);
  return depack_multipak(input, bound);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<MultipakOptions>(settings);
  return o.mode == PackMode::prg ? pack_multipak_prg(input, o.mode) : pack_multipak(input, o.mode);
}

}  // namespace

const SingleVersionOps kMultipakOps{identify, depack, pack};

std::vector<DetectHit> detect_multipak(ByteSpan input) {
  if (has_magic_at(input, 0, kMagic) || is_loader_program(input, kProgram)) return {DetectHit{"multipak", "1_0", 0, 0}};
  return {};
}

PackResult<PackMetadata> identify_multipak(ByteSpan input) {
  if (input.size() < 10) return std::unexpected(PackError(pack_errors::HeaderTooShort{10, input.size()}));
  if (!has_magic_at(input, 0, kMagic)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return loader_data_metadata(input, kProgram, be32_at(input, 6), MultipakMetadata{be32_at(input, 6), input[4]});
}

PackResult<PackMetadata> identify_multipak_prg(ByteSpan input, std::string_view version_id) {
  if (!is_loader_program(input, kProgram)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  LoaderForm form = kProgram;
  form.version = version_id;
  return loader_program_metadata(input, form);
}

// A limit below the declared length is refused rather than cut short: a
// shortened output would pass for the whole file.
PackResult<ByteVec> depack_multipak(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 10) return std::unexpected(PackError(pack_errors::HeaderTooShort{10, input.size()}));
  if (!has_magic_at(input, 0, kMagic)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint64_t declared = be32_at(input, 6);
  if (limit && declared > *limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{declared, *limit}));
  return decode_lsb_tagged_lz(input.subspan(10), declared, 10, "Multi-Pak");
}

PackResult<ByteVec> depack_multipak_prg(ByteSpan input) {
  if (!is_loader_program(input, kProgram)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  return depack_multipak(input.subspan(kProgram.container_at), std::nullopt);
}

PackResult<ByteVec> pack_multipak(ByteSpan input, PackMode) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("Multi-Pak input exceeds its 32-bit length field");
  const auto n = static_cast<std::uint32_t>(input.size());
  ByteVec out = {0x01, 0x5A, 0x45, 0x4B, 0x05, 0x00, static_cast<std::uint8_t>(n >> 24),
                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  encode_lsb_tagged_lz(input, out);
  return out;
}

std::string_view multipak_loader_text() { return {kMultipakLoaderHex, sizeof kMultipakLoaderHex - 1}; }

PackResult<ByteVec> multipak_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Multi-Pak");
  if (row == nullptr) return pack_failed("internal: no Multi-Pak PRG stub");
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_multipak_prg_with(const PrgStubRow& row, ByteSpan program) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"multipak", "PRG pack requires a GEMDOS executable input"}));
  }
  VQ_PACK_TRY(stub, prg_stub_template(row));
  VQ_PACK_TRY(container, pack_multipak(program, PackMode::data));
  // The loader's longword is the load footprint; computing it checks the
  // relocation stream, which the loader follows without bounds of its own.
  return build_prg_for_stub(row, container, program);
}

PackResult<ByteVec> pack_multipak_prg(ByteSpan program, PackMode) {
  const PrgStubRow* row = find_prg_stub("Multi-Pak");
  if (row == nullptr) return pack_failed("internal: no Multi-Pak PRG stub");
  return pack_multipak_prg_with(*row, program);
}

}  // namespace vq::pack
