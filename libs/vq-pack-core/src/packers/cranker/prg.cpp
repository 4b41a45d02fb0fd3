// The Cranker self-extracting program: the 622-byte loader of
// loaders/cranker.s as TEXT, the "CRNK" container of the whole input
// program as DATA, and in the loader's last two longwords the input's BSS
// length made even (file offset 642) and its file length (646).
#include "packers/codec_support.hpp"
#include "packers/cranker/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/cranker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kCrankerLoader[] =
#include "packers/cranker/loaders/cranker.hex.inc"
    ;

}  // namespace

std::string_view cranker_loader_text() { return {kCrankerLoader, sizeof kCrankerLoader - 1}; }

PackResult<ByteVec> cranker_prg_template() {
  const PrgStubRow* row = find_prg_stub("Cranker");
  if (row == nullptr) return pack_failed("internal: no Cranker PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kCrankerTemplateLen || !has_magic_at(*stub, kCrankerMagicAt, "CRNK") ||
      !has_magic_at(*stub, kCrankerAltMagicAt, "CRAN")) {
    return pack_failed("internal: the Cranker loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_cranker_prg(ByteSpan input, const CrankerOptions& options) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"cranker", "PRG pack requires a GEMDOS executable input"}));
  }
  auto container = pack_cranker(input, options);
  if (!container) return container;
  auto stub = cranker_prg_template();
  if (!stub) return stub;
  // The BSS is made even before the program's segments are summed, so that
  // the largest BSS gets its own answer.
  const std::uint32_t bss = be32_at(input, 10);
  if (bss == 0xFFFFFFFF) return pack_failed("PRG BSS word alignment exceeds the address space");
  // The loader follows the relocation stream without bounds of its own.
  if (auto checked = check_prg_relocations(input); !checked) return std::unexpected(std::move(checked.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{kCrankerLengthAt, static_cast<std::uint32_t>(input.size())},
                             PrgPatch{kCrankerBssAt, bss + (bss & 1)});
}

}  // namespace vq::pack
