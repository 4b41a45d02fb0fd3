// The DEK self-extracting program: the 466-byte loader program of
// loaders/dek.s, the "DEK!" container of the whole input program as DATA,
// and the input's load footprint in the loader's last longword (file
// offset 462).
#include "packers/codec_support.hpp"
#include "packers/dek/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/dek.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kDekLoader[] =
#include "packers/dek/loaders/dek.hex.inc"
    ;

}  // namespace

std::string_view dek_loader_text() { return {kDekLoader, sizeof kDekLoader - 1}; }

PackResult<ByteVec> dek_prg_stub() {
  const PrgStubRow* row = find_prg_stub("DEK");
  if (row == nullptr) return pack_failed("internal: no DEK PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kDekLoaderLen || be32_at(*stub, 2) != kDekLoaderText ||
      !has_magic_at(*stub, kDekMagicAt, "DEK!") || be32_at(*stub, kDekFootprintAt) != 0) {
    return pack_failed("internal: the DEK loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_dek_prg(ByteSpan input) {
  if (!has_program_header(input)) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{"dek", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = dek_prg_stub();
  if (!stub) return stub;
  auto container = pack_dek(input);
  if (!container) return container;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{kDekFootprintAt, *footprint}, std::nullopt);
}

}  // namespace vq::pack
