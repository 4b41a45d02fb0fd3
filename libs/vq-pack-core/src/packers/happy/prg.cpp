// The Happy Computer Packer self-extracting program: the loader template of
// loaders/happy.s (its header, 416 code bytes and two longs), the blob of the
// whole input program as DATA, the input's even BSS length at 444 and its
// file length at 448.
#include "packers/codec_support.hpp"
#include "packers/happy/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/happy.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kHappyLoader[] =
#include "packers/happy/loaders/happy.hex.inc"
    ;

}  // namespace

std::string_view happy_loader_text() { return {kHappyLoader, sizeof kHappyLoader - 1}; }

PackResult<ByteVec> happy_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Happy");
  if (row == nullptr) return pack_failed("internal: no Happy PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  if (stub->size() != kHappyTemplateLen || !has_program_header(*stub)) {
    return pack_failed("internal: the Happy loader does not fit its template");
  }
  return stub;
}

PackResult<ByteVec> pack_happy_prg(ByteSpan input) {
  if (input.size() <= 27 || !has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"happy", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = happy_prg_stub();
  if (!stub) return stub;
  auto blob = pack_happy(input);
  if (!blob) return blob;
  // The BSS that cannot be made even is named before the relocation gate,
  // which would refuse it only as a program too large for memory.
  const std::uint32_t bss = be32_at(input, 10);
  if (bss == 0xFFFFFFFFu) return pack_failed("PRG BSS word alignment exceeds the address space");
  // The loader walks the relocation stream without bounds of its own.
  auto relocations = check_prg_relocations(input);
  if (!relocations) return std::unexpected(std::move(relocations.error()));
  const std::uint32_t even_bss = (bss + 1) & ~std::uint32_t{1};
  return build_prg_from_stub(*stub, *blob, PrgPatch{kHappyFileLenAt, static_cast<std::uint32_t>(input.size())},
                             PrgPatch{kHappyBssAt, even_bss});
}

}  // namespace vq::pack
