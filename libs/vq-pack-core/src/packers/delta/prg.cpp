// The Delta self-extracting program: the 360-byte loader program of
// loaders/delta.s, the "DF40" container of the whole input program as DATA,
// and the input's load footprint in the loader's last longword (file
// offset 356).
#include "packers/codec_support.hpp"
#include "packers/delta/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/delta.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kDeltaLoader[] =
#include "packers/delta/loaders/delta.hex.inc"
    ;

}  // namespace

std::string_view delta_loader_text() { return {kDeltaLoader, sizeof kDeltaLoader - 1}; }

PackResult<ByteVec> delta_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Delta");
  if (row == nullptr) return pack_failed("internal: no Delta PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kDeltaLoaderLen || be32_at(*stub, 2) != kDeltaLoaderText ||
      !has_magic_at(*stub, kDeltaMagicAt, "DF40")) {
    return pack_failed("internal: the Delta loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_delta_prg(ByteSpan input, const DeltaOptions& options) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"delta", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = delta_prg_stub();
  if (!stub) return stub;
  auto container = pack_delta(input, options);
  if (!container) return container;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{kDeltaFootprintAt, *footprint}, std::nullopt);
}

}  // namespace vq::pack
