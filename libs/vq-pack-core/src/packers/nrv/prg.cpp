/*
 * Wraps the NRV stream in its block header and, for programs, joins that block to the matching
 * loader. pack_nrv_prg checks the input and fetches the loader, build_nrv_prg packs the whole
 * program file and patches the loader, and pack_nrv_block also serves callers that want the bare
 * block.
 */
#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/nrv/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/nrv.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The NRV packed program: the coder's loader, then the block as the DATA
// segment; the loader's last longword holds the load footprint.
namespace vq::pack {
namespace {

// The stored code plus the 28-byte program header: 732 digits are 366 bytes, and 366 + 28 = 394.
// These must equal kBlockOffset in the decoder, which looks for the magic there.
constexpr std::uint64_t kNrvLoaderLen[] = {394, 396, 406};

constexpr char kNrv2bLoaderHex[] =
#include "packers/nrv/loaders/nrv2b.hex.inc"
    ;
constexpr char kNrv2dLoaderHex[] =
#include "packers/nrv/loaders/nrv2d.hex.inc"
    ;
constexpr char kNrv2eLoaderHex[] =
#include "packers/nrv/loaders/nrv2e.hex.inc"
    ;

}  // namespace

// The array ends in a NUL that is not part of the text, hence the - 1.
std::string_view nrv2b_loader_text() { return {kNrv2bLoaderHex, sizeof kNrv2bLoaderHex - 1}; }
std::string_view nrv2d_loader_text() { return {kNrv2dLoaderHex, sizeof kNrv2dLoaderHex - 1}; }
std::string_view nrv2e_loader_text() { return {kNrv2eLoaderHex, sizeof kNrv2eLoaderHex - 1}; }

PackResult<ByteVec> nrv_prg_stub(NrvCoder coder) {
  const PrgStubRow* row = find_prg_stub("NRV", nrv_version_text(coder));
  if (row == nullptr) return pack_failed("internal: no NRV PRG stub row");
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_nrv_block(NrvCoder coder, ByteSpan input, std::uint8_t level) {
  auto stream = pack_nrv(coder, input, level);
  if (!stream) return stream;
  // Leaves room for the 12 header bytes that the second length word includes: a stream of 100
  // bytes is recorded as 112. The input's length fits its word because pack_nrv has already
  // refused longer inputs.
  if (stream->size() > 0xFFFFFFFFu - 12) return pack_failed("stream is longer than the header's 32-bit length word");
  ByteVec out;
  out.reserve(stream->size() + 12);
  write_nrv_trailer(coder, static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream->size() + 12),
                    out);
  out.insert(out.end(), stream->begin(), stream->end());
  return out;
}

PackResult<ByteVec> build_nrv_prg(ByteSpan loader, ByteSpan program, NrvCoder coder, std::uint8_t level) {
  const std::uint64_t loader_len = kNrvLoaderLen[static_cast<std::size_t>(coder)];
  // The patch position below is counted from this length, so a loader of another size would be
  // patched in the wrong place.
  if (loader.size() != loader_len) {
    return pack_failed(fmt::format("internal: nrv {} loader is not {} bytes", nrv_version_text(coder), loader_len));
  }
  auto block = pack_nrv_block(coder, program, level);
  if (!block) return block;
  auto footprint = prg_load_footprint(program);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  // The footprint is that of the program before packing and goes into the loader's last four
  // bytes, 390 to 393 for n2b.
  return build_prg_with_patch(loader, *block, PrgPatch{loader_len - 4, *footprint});
}

PackResult<ByteVec> pack_nrv_prg(ByteSpan program, NrvCoder coder, std::uint8_t level) {
  if (!has_program_header(program)) {
    return std::unexpected(PackError(pack_errors::InvalidOptions{"nrv", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = nrv_prg_stub(coder);
  if (!loader) return std::unexpected(std::move(loader.error()));
  return build_nrv_prg(*loader, program, coder, level);
}

}  // namespace vq::pack
