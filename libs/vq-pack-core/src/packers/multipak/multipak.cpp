#include <algorithm>

#include "../codec_support.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"

// Multi-Pak 1.0: the 01 "ZEK" container, bare or behind the 386-byte loader.
namespace vq::pack {
namespace {

constexpr std::string_view kMagic{"\x01ZEK", 4};
constexpr LoaderForm kProgram{"multipak", "1_0", kMagic, 386, 396, 392, 396, 10};

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return loader_program_metadata(input, kProgram);
  if (input.size() < 10) return std::unexpected(PackError(pack_errors::HeaderTooShort{10, input.size()}));
  if (!has_magic_at(input, 0, kMagic)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return loader_data_metadata(input, kProgram, be32_at(input, 6), MultipakMetadata{be32_at(input, 6), input[4]});
}

// A program's container is held to the caller's limit as a bare one is.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_loader_program(input, kProgram)) return depack_multipak(input.subspan(kProgram.container_at), limit);
  return depack_multipak(input, limit);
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

// With a limit the output is cut there without an error, as MCA's is.
PackResult<ByteVec> depack_multipak(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 10) return std::unexpected(PackError(pack_errors::HeaderTooShort{10, input.size()}));
  if (!has_magic_at(input, 0, kMagic)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint64_t declared = be32_at(input, 6);
  return decode_lsb_tagged_lz(input.subspan(10), limit ? std::min(declared, *limit) : declared, 10, "Multi-Pak");
}

// PENDING: the Multi-Pak packer and its packed program replace these answers.
PackResult<ByteVec> pack_multipak(ByteSpan, PackMode) { return std::unexpected(not_available_yet("pack_multipak")); }
PackResult<ByteVec> pack_multipak_prg(ByteSpan, PackMode) {
  return std::unexpected(not_available_yet("pack_multipak_prg"));
}

}  // namespace vq::pack
