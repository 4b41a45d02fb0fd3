#include "packers/codec_support.hpp"
#include "packers/pov/loader_text.hpp"
#include "packers/pov/pack.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The POV packed program: the loader, then the "POV1" block as the data
// segment.
namespace vq::pack {
namespace {

constexpr char kPovLoaderHex[] =
#include "packers/pov/loaders/pov.hex.inc"
    ;

constexpr std::uint64_t kPovLoaderLen = 352;
constexpr std::uint64_t kPovFootprintAt = 348;

}  // namespace

std::string_view pov_loader_text() { return {kPovLoaderHex, sizeof kPovLoaderHex - 1}; }

PackResult<ByteVec> pov_prg_stub() {
  const PrgStubRow* row = find_prg_stub("POV");
  if (row == nullptr) return pack_failed("internal: no POV PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_pov_prg(ByteSpan loader, ByteSpan input) {
  if (loader.size() != kPovLoaderLen) return pack_failed("internal: pov loader is not 352 bytes");
  auto block = pack_pov(input);
  if (!block) return block;
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_with_patch(loader, *block, PrgPatch{kPovFootprintAt, *footprint});
}

// The window is always 4096 bytes: `depth` is parsed and checked with the
// options, but it does not narrow the window, so one input always packs to
// one block whatever depth is asked for.
PackResult<ByteVec> pack_pov_prg(ByteSpan program, std::uint32_t) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"pov", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = pov_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_pov_prg(*loader, program);
}

}  // namespace vq::pack
