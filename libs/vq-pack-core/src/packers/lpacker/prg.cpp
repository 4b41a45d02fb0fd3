// The L-Packer program stub: the 1156-byte TEXT of loaders/lpacker.s (the
// inflater and, at text offsets 1148 and 1152, the BSS and file-length
// longwords the packer fills in) behind a 28-byte header.
#include "packers/lpacker/loader_text.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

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

}  // namespace vq::pack
