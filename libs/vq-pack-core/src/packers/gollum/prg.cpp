// The Gollum self-extracting program: the 378-byte image of loaders/gollum.s
// (its header, the loader's code and the footprint slot), the container of
// the whole input program as DATA, and the input's load footprint in the
// loader's last longword (file offset 374).
#include "packers/codec_support.hpp"
#include "packers/gollum/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/gollum.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kGollumLoader[] =
#include "packers/gollum/loaders/gollum.hex.inc"
    ;

}  // namespace

std::string_view gollum_loader_text() { return {kGollumLoader, sizeof kGollumLoader - 1}; }

PackResult<ByteVec> gollum_prg_template() {
  const PrgStubRow* row = find_prg_stub("Gollum");
  if (row == nullptr) return pack_failed("internal: no Gollum PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kGollumTemplateLen || !has_magic_at(*stub, kGollumMagicAt, "GOLM") ||
      !has_magic_at(*stub, kGollumAltMagicAt, kGollumAltMagic)) {
    return pack_failed("internal: the Gollum loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_gollum_prg(ByteSpan input) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"gollum", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = gollum_prg_template();
  if (!stub) return stub;
  auto container = pack_gollum(input);
  if (!container) return container;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{kGollumFootprintAt, *footprint}, std::nullopt);
}

}  // namespace vq::pack
