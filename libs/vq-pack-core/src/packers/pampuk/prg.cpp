#include "packers/codec_support.hpp"
#include "packers/pampuk/loader_text.hpp"
#include "packers/pampuk/pack.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The Pampuk packed program: the loader, then the "PAMP" container as the
// data segment.
namespace vq::pack {
namespace {

constexpr char kPampukLoaderHex[] =
#include "packers/pampuk/loaders/pampuk.hex.inc"
    ;

constexpr std::string_view kPampukMagic[] = {"PAMP"};
constexpr std::uint64_t kPampukLoaderLen = 360;
constexpr std::uint64_t kPampukFootprintAt = 356;

}  // namespace

std::string_view pampuk_loader_text() { return {kPampukLoaderHex, sizeof kPampukLoaderHex - 1}; }

PackResult<ByteVec> pampuk_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Pampuk");
  if (row == nullptr) return pack_failed("internal: no Pampuk PRG stub row");
  return prg_stub_template(*row);
}

PackResult<PackMetadata> identify_pampuk_prg(ByteSpan program, std::string_view version) {
  const auto located = program_segment(program, kPampukMagic, 12);
  if (!located) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  const std::uint64_t d = located->container.size();
  return program_metadata(program, "pampuk", version, d - 12, be32_at(located->container, 4), located->offset + 12);
}

PackResult<ByteVec> build_pampuk_prg(ByteSpan loader, ByteSpan input, const PampukOptions& options) {
  if (loader.size() != kPampukLoaderLen) return pack_failed("internal: pampuk loader is not 360 bytes");
  auto container = pack_pampuk(input, options);
  if (!container) return container;
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_with_patch(loader, *container, PrgPatch{kPampukFootprintAt, *footprint});
}

PackResult<ByteVec> pack_pampuk_prg(ByteSpan program, const PampukOptions& options) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"pampuk", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = pampuk_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_pampuk_prg(*loader, program, options);
}

}  // namespace vq::pack
