// The Crunch-Mania packed program: the loader image of loaders/crm.s, whose
// last TEXT longword (file offset 602) receives the length of the file
// before packing, and the "CrM!" container of that whole file as DATA.
#include "packers/codec_support.hpp"
#include "packers/crm/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/crm.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kCrmLoader[] =
#include "packers/crm/loaders/crm.hex.inc"
    ;

}  // namespace

std::string_view crm_loader_text() { return {kCrmLoader, sizeof kCrmLoader - 1}; }

PackResult<ByteVec> crm_prg_loader() {
  const PrgStubRow* row = find_prg_stub("Crunch-Mania");
  if (row == nullptr) return pack_failed("internal: no Crunch-Mania PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kCrmLoaderLen || be32_at(*stub, 2) != kCrmLoaderText || be32_at(*stub, kCrmLengthAt) != 0) {
    return pack_failed("internal: the Crunch-Mania loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_crm_prg(ByteSpan program) {
  if (!has_program_header(program)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"crm", "PRG pack requires a GEMDOS executable input"}));
  }
  // The loader follows the relocation stream without bounds of its own.
  auto relocations = check_prg_relocations(program);
  if (!relocations) return std::unexpected(std::move(relocations.error()));
  auto loader = crm_prg_loader();
  if (!loader) return loader;
  auto container = pack_crm(program);
  if (!container) return container;
  return build_prg_with_patch(*loader, *container,
                              PrgPatch{kCrmLengthAt, static_cast<std::uint32_t>(program.size())});
}

PackResult<ByteVec> depack_crm_prg(ByteSpan input, std::uint64_t limit) {
  if (!is_crm_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  const ByteSpan container = input.subspan(kCrmLoaderLen);
  if (container.size() < kCrmHeaderLen + std::uint64_t{be32_at(container, 10)}) {
    return corrupt(container.size(), "Crunch-Mania payload truncated");
  }
  return depack_crm(container, limit);
}

}  // namespace vq::pack
