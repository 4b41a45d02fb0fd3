/*
 * Builds a self-unpacking GEMDOS program from an ordinary one. The entry point refuses input
 * without a program header and fetches the loader template; the builder then packs the whole
 * program and joins loader and container, patching in the two lengths. A failure in fetching,
 * packing or working out the BSS length is passed on unchanged.
 */
#include "packers/codec_support.hpp"
#include "packers/qpac/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/qpac.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The Q-Pac 3 packed program: the 440-byte loader, whose last two longwords
// hold the packed-in program's aligned BSS length and file length, then the
// container as the DATA segment.
namespace vq::pack {
namespace {

constexpr std::uint64_t kQpacLoaderLen = 440;
constexpr std::uint64_t kQpacBssAt = 432;
constexpr std::uint64_t kQpacLengthAt = 436;

constexpr char kQpacLoaderHex[] =
#include "packers/qpac/loaders/qpac.hex.inc"
    ;

}  // namespace

// sizeof counts the closing NUL, which is no digit and is left out. The 824 digits give 412 bytes;
// the 28-byte program header brings them to 440.
std::string_view qpac_loader_text() { return {kQpacLoaderHex, sizeof kQpacLoaderHex - 1}; }

PackResult<ByteVec> qpac_prg_stub() {
  const PrgStubRow* row = find_prg_stub("QPAC");
  if (row == nullptr) return pack_failed("internal: no QPAC PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_qpac_prg(ByteSpan loader, ByteSpan program, std::uint8_t level) {
  // The patch offsets are fixed, so they hit the last two longwords only in a loader of exactly
  // this length.
  if (loader.size() != kQpacLoaderLen) return pack_failed("internal: qpac loader is not 440 bytes");
  auto container = pack_qpac(program, level);
  if (!container) return container;
  auto bss = prg_bss_aligned(program);
  if (!bss) return std::unexpected(std::move(bss.error()));
  return build_prg_with_patches(loader, *container,
                                PrgPatch{kQpacLengthAt, static_cast<std::uint32_t>(program.size())},
                                PrgPatch{kQpacBssAt, *bss});
}

PackResult<ByteVec> pack_qpac_prg(ByteSpan program, std::uint8_t level) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"qpac", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = qpac_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_qpac_prg(*loader, program, level);
}

}  // namespace vq::pack
