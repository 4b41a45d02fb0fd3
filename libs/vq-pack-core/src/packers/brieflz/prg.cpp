// The BriefLZ self-extracting program: the 348-byte loader of
// loaders/brieflz.s as TEXT, the "BLZ1" container of the whole input
// program as DATA, and the input's load footprint in the loader's last
// longword (file offset 372).
#include "packers/brieflz/loader_text.hpp"
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/brieflz.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kBrieflzLoader[] =
#include "packers/brieflz/loaders/brieflz.hex.inc"
    ;

}  // namespace

std::string_view brieflz_loader_text() { return {kBrieflzLoader, sizeof kBrieflzLoader - 1}; }

PackResult<ByteVec> build_brieflz_prg_stub() {
  const PrgStubRow* row = find_prg_stub("BriefLZ");
  if (row == nullptr) return pack_failed("internal: no BriefLZ PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kBrieflzTemplateLen || !has_magic_at(*stub, kBrieflzMagicAt, "BLZ1")) {
    return pack_failed("internal: the BriefLZ loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_brieflz_prg(ByteSpan program, const BrieflzOptions& options) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"brieflz", "PRG pack requires a GEMDOS executable input"}));
  }
  auto container = pack_brieflz(program, options);
  if (!container) return container;
  auto stub = build_brieflz_prg_stub();
  if (!stub) return stub;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{kBrieflzFootprintAt, *footprint}, std::nullopt);
}

}  // namespace vq::pack
