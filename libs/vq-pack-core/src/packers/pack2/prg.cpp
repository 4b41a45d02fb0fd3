#include "packers/codec_support.hpp"
#include "packers/pack2/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/pack2.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The Pack 2.0 packed program: the 606-byte loader (its header included),
// then the stream as the DATA segment; the loader's last longword holds the
// load footprint.
namespace vq::pack {
namespace {

constexpr std::uint64_t kPack2FootprintAt = kPack2ProgramStream - 4;

constexpr char kPack2LoaderHex[] =
#include "packers/pack2/loaders/pack2.hex.inc"
    ;

}  // namespace

std::string_view pack2_loader_text() { return {kPack2LoaderHex, sizeof kPack2LoaderHex - 1}; }

PackResult<ByteVec> pack2_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Pack2");
  if (row == nullptr) return pack_failed("internal: no Pack2 PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> build_pack2_prg(ByteSpan loader, ByteSpan program) {
  if (loader.size() != kPack2ProgramStream) return pack_failed("internal: pack2 loader is not 606 bytes");
  auto stream = pack_pack2(program);
  if (!stream) return stream;
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_with_patch(loader, *stream, PrgPatch{kPack2FootprintAt, *footprint});
}

PackResult<ByteVec> pack_pack2_prg(ByteSpan program) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"pack2", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = pack2_prg_stub();
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_pack2_prg(*loader, program);
}

}  // namespace vq::pack
