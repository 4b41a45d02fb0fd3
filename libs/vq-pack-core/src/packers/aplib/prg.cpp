// The aPLib self-extracting program: the 510-byte loader of loaders/aplib.s
// as TEXT, the "AP01" container of the whole input program as DATA, and the
// input's load footprint in the loader's last longword (file offset 534).
#include <string_view>

#include "packers/aplib/loader_text.hpp"
#include "packers/single/segment_support.hpp"
#include "vq/pack/packers/aplib.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kAplibProgramMagics[] = {"AP01", "AP32"};
constexpr std::uint64_t kAplibFootprintAt = 534;

constexpr char kAplibLoader[] =
#include "packers/aplib/loaders/aplib.hex.inc"
    ;

std::optional<ByteSpan> aplib_program_container(ByteSpan input) {
  const auto segment = program_segment(input, kAplibProgramMagics, 12);
  if (!segment) return std::nullopt;
  return segment->container;
}

}  // namespace

std::string_view aplib_loader_text() { return {kAplibLoader, sizeof kAplibLoader - 1}; }

PackResult<ByteVec> build_aplib_stub_prg() {
  const PrgStubRow* row = find_prg_stub("aPLib");
  if (row == nullptr) return std::unexpected(PackError(PackFailed{"internal: no aPLib PRG stub"}));
  return prg_stub_template(*row);
}

bool is_aplib_prg(ByteSpan input) { return aplib_program_container(input).has_value(); }

PackResult<ByteVec> depack_aplib_prg(ByteSpan input) {
  const auto container = aplib_program_container(input);
  if (!container) return std::unexpected(PackError(PackFailed{"not an aPLib PRG executable"}));
  return depack_aplib(*container, kDefaultDepackLimit);
}

PackResult<ByteVec> depack_aplib_prg_limited(ByteSpan input, std::uint64_t limit) {
  const auto container = aplib_program_container(input);
  if (!container) return std::unexpected(PackError(UnknownFormat{}));
  return depack_aplib(*container, limit);
}

PackResult<ByteVec> pack_aplib_prg(ByteSpan program, const AplibOptions& options) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"aplib", "PRG pack requires a GEMDOS executable input"}));
  }
  auto container = pack_aplib(program, options);
  if (!container) return container;
  auto stub = build_aplib_stub_prg();
  if (!stub) return stub;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_with_patch(*stub, *container, PrgPatch{kAplibFootprintAt, *footprint});
}

}  // namespace vq::pack
