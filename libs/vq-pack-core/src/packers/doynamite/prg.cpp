// The Doynamite self-extracting program: the 348-byte loader of
// loaders/doynamite.s as TEXT, the "DOYN" container of the whole input
// program as DATA, and the input's load footprint in the loader's last
// longword (file offset 372).
#include "packers/codec_support.hpp"
#include "packers/doynamite/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/doynamite.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kDoynamiteLoader[] =
#include "packers/doynamite/loaders/doynamite.hex.inc"
    ;

}  // namespace

std::string_view doynamite_loader_text() { return {kDoynamiteLoader, sizeof kDoynamiteLoader - 1}; }

PackResult<ByteVec> doynamite_prg_template() {
  const PrgStubRow* row = find_prg_stub("Doynamite");
  if (row == nullptr) return pack_failed("internal: no Doynamite PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kDoynamiteTemplateLen || !has_magic_at(*stub, kDoynamiteMagicAt, "DOYN")) {
    return pack_failed("internal: the Doynamite loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_doynamite_prg(ByteSpan input, const DoynamiteOptions& options) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"doynamite", "PRG pack requires a GEMDOS executable input"}));
  }
  auto container = pack_doynamite(input, options);
  if (!container) return container;
  auto stub = doynamite_prg_template();
  if (!stub) return stub;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{kDoynamiteFootprintAt, *footprint}, std::nullopt);
}

}  // namespace vq::pack
