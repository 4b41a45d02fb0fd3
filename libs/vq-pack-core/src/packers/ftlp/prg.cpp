// The F-Packer 2 self-extracting program: the 342-byte loader as TEXT, the
// "FTL2" container of the whole input program as DATA, and in the loader's
// last longword the input's load footprint (file offset 338).
#include "packers/codec_support.hpp"
#include "packers/ftlp/loader_text.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kFtlpLoader[] =
#include "packers/ftlp/loaders/loader.hex.inc"
    ;

}  // namespace

std::string_view ftlp_loader_text() { return {kFtlpLoader, sizeof kFtlpLoader - 1}; }

PackResult<ByteVec> ftlp_prg_stub() {
  const PrgStubRow* row = find_prg_stub("FTLP");
  if (row == nullptr) return pack_failed("internal: no FTLP PRG stub");
  return prg_stub_template(*row);
}

// Packing runs before the relocation check, so a program whose relocation
// stream does not end is refused after it was packed.
PackResult<ByteVec> pack_ftlp_prg(ByteSpan program, const FtlpOptions& options) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{"ftlp", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = ftlp_prg_stub();
  if (!stub) return stub;
  auto container = pack_ftlp(program, options);
  if (!container) return container;
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{338, *footprint}, std::nullopt);
}

}  // namespace vq::pack
