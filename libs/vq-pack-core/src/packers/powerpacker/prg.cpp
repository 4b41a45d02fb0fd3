/*
 * Builds a packed program from a GEMDOS executable: the loader comes from the stub table, the
 * whole input is packed into a PP20 stream, and the two are joined with the input's load footprint
 * patched in. A failure at any step goes back to the caller as the error.
 */
#include "packers/codec_support.hpp"
#include "packers/powerpacker/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/powerpacker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kPowerpackerLoaderHex[] =
#include "packers/powerpacker/loaders/powerpacker.hex.inc"
    ;

}  // namespace

// The length leaves out the literal's closing NUL, so the view holds digits alone.
std::string_view powerpacker_loader_text() { return {kPowerpackerLoaderHex, sizeof kPowerpackerLoaderHex - 1}; }

PackResult<ByteVec> powerpacker_prg_stub() {
  const PrgStubRow* row = find_prg_stub("PowerPacker");
  if (row == nullptr) return pack_failed("internal: no PowerPacker PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_powerpacker_prg(ByteSpan loader, ByteSpan input, const PowerPackerTable& efficiency) {
  // Identification and depacking look for the PP20 magic at exactly this offset, so a loader of
  // another length would give a program they do not recognise.
  if (loader.size() != kPowerPackerProgramStream) return pack_failed("internal: powerpacker loader is not 552 bytes");
  auto stream = pack_powerpacker(input, efficiency);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  // The stream is whole words and its header, so no pad byte comes behind
  // it and the data length is the stream's.
  return build_prg_with_patch(loader, *stream, PrgPatch{kPowerPackerFootprintAt, *footprint});
}

PackResult<ByteVec> pack_powerpacker_prg(ByteSpan input, const PowerPackerTable& efficiency) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"powerpacker", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = powerpacker_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_powerpacker_prg(*loader, input, efficiency);
}

}  // namespace vq::pack
