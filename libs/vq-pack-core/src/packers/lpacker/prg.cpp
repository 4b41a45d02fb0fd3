// The L-Packer program stub: the 1156-byte TEXT of loaders/lpacker.s (the
// inflater and, at text offsets 1148 and 1152, the BSS and file-length
// longwords the packer fills in) behind a 28-byte header; and the program
// built around it with the container of the whole input file as DATA.
#include "packers/codec_support.hpp"
#include "packers/lpacker/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

// File offsets of the stub's two parameter longwords.
constexpr std::uint64_t kBssAt = 1176;
constexpr std::uint64_t kFileLengthAt = 1180;

constexpr char kLpackerLoader[] =
#include "packers/lpacker/loaders/lpacker.hex.inc"
    ;

}  // namespace

std::string_view lpacker_loader_text() { return {kLpackerLoader, sizeof kLpackerLoader - 1}; }

PackResult<ByteVec> lpacker_prg_stub() {
  const PrgStubRow* row = find_prg_stub("L-Packer");
  if (row == nullptr) return std::unexpected(PackError(pack_errors::PackFailed{"internal: no L-Packer PRG stub"}));
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_lpacker_prg(ByteSpan input, std::uint8_t level) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"lpacker", "PRG pack requires a GEMDOS executable input"}));
  }
  auto container = pack_lpacker(input, level);
  if (!container) return container;
  auto stub = lpacker_prg_stub();
  if (!stub) return stub;
  // The stub walks the inflated program's relocation stream up to its 0
  // byte with no bounds of its own.
  if (auto gate = check_prg_relocations(input); !gate) return std::unexpected(std::move(gate.error()));
  const std::uint32_t bss = be32_at(input, 10);
  if (bss == 0xFFFFFFFFu) return pack_failed("PRG BSS word alignment exceeds the address space");
  // pack_lpacker has refused any input whose length does not fit 32 bits.
  return build_prg_from_stub(*stub, *container, PrgPatch{kFileLengthAt, static_cast<std::uint32_t>(input.size())},
                             PrgPatch{kBssAt, (bss + 1) & ~1u});
}

}  // namespace vq::pack
