#include "packers/rnc/encoders.hpp"
#include "packers/rnc/loader_text.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/rnc.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

// The packed program form: the whole input program packed as one stream,
// which becomes the DATA segment behind the method's loader.
namespace vq::pack {
namespace {

// The loaders' patch slots: aligned BSS, then the input's file length.
struct RncLoaderSlots {
  std::uint32_t bss = 0;
  std::uint32_t length = 0;
};
constexpr RncLoaderSlots kRncM1Slots{782, 786};
constexpr RncLoaderSlots kRncM2Slots{730, 734};

constexpr char kRncM1Loader[] =
#include "packers/rnc/loaders/m1.hex.inc"
    ;
constexpr char kRncM2Loader[] =
#include "packers/rnc/loaders/m2.hex.inc"
    ;

PackResult<ByteVec> rnc_prg_stub(std::string_view variant) {
  const PrgStubRow* row = find_prg_stub("RNC", variant);
  if (row == nullptr) return std::unexpected(PackError(pack_errors::PackFailed{"internal: rnc loader row missing"}));
  return prg_stub_template(*row);
}

bool rnc_is_gemdos(ByteSpan input) { return input.size() >= 28 && input[0] == 0x60 && input[1] == 0x1A; }

std::unexpected<PackError> rnc_not_a_program() {
  return std::unexpected(PackError(pack_errors::InvalidOptions{"rnc", "PRG pack requires a GEMDOS executable input"}));
}

PackResult<ByteVec> rnc_pack_prg(ByteSpan input, bool method2) {
  if (!rnc_is_gemdos(input)) return rnc_not_a_program();
  auto stub = method2 ? rnc_prg_stub_m2() : rnc_prg_stub_m1();
  if (!stub) return std::unexpected(std::move(stub.error()));
  return pack_rnc_prg_with_stub(input, *stub, method2);
}

}  // namespace

std::string_view rnc_m1_loader_text() { return {kRncM1Loader, sizeof kRncM1Loader - 1}; }
std::string_view rnc_m2_loader_text() { return {kRncM2Loader, sizeof kRncM2Loader - 1}; }

PackResult<ByteVec> rnc_prg_stub_m1() { return rnc_prg_stub("method 1"); }
PackResult<ByteVec> rnc_prg_stub_m2() { return rnc_prg_stub("method 2"); }

PackResult<ByteVec> pack_rnc_prg_with_stub(ByteSpan input, ByteSpan stub, bool method2) {
  if (!rnc_is_gemdos(input)) return rnc_not_a_program();
  auto stream = method2 ? pack_rnc_m2(input) : pack_rnc_m1(input);
  if (!stream) return stream;
  if (auto ok = check_prg_relocations(input); !ok) return std::unexpected(ok.error());
  const std::uint32_t bss = *bytes_read_be_u32(input, 10);
  if (bss == 0xFFFFFFFFu) {
    return std::unexpected(PackError(pack_errors::PackFailed{"PRG BSS word alignment exceeds the address space"}));
  }
  const RncLoaderSlots slots = method2 ? kRncM2Slots : kRncM1Slots;
  return build_prg_from_stub(stub, *stream, PrgPatch{slots.length, static_cast<std::uint32_t>(input.size())},
                             PrgPatch{slots.bss, (bss + 1) & ~1u});
}

PackResult<ByteVec> pack_rnc_prg_m1(ByteSpan input) { return rnc_pack_prg(input, false); }
PackResult<ByteVec> pack_rnc_prg_m2(ByteSpan input) { return rnc_pack_prg(input, true); }

}  // namespace vq::pack
