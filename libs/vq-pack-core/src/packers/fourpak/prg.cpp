// The 4-Packer self-extracting program: the 296-byte loader of
// loaders/loader.s, the "4PAK" container of the whole input program as
// DATA, and in the loader's last two longwords the input's BSS length made
// even (file offset 288) and its file length (292).
#include "packers/codec_support.hpp"
#include "packers/fourpak/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/fourpak.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kFourpakLoader[] =
#include "packers/fourpak/loaders/loader.hex.inc"
    ;

}  // namespace

std::string_view fourpak_loader_text() { return {kFourpakLoader, sizeof kFourpakLoader - 1}; }

PackResult<ByteVec> decode_fourpak_stub_hex(std::string_view text) { return decode_prg_stub_hex("4-Packer", text); }

PackResult<ByteVec> fourpak_prg_stub() {
  const PrgStubRow* row = find_prg_stub("4-Packer");
  if (row == nullptr) return pack_failed("internal: no 4-Packer PRG stub");
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_fourpak_prg(ByteSpan program) {
  if (!has_program_header(program)) {
    return std::unexpected(PackError(InvalidOptions{"fourpak", "PRG pack requires a GEMDOS executable input"}));
  }
  if (auto checked = check_prg_relocations(program); !checked) return std::unexpected(std::move(checked.error()));
  auto stub = fourpak_prg_stub();
  if (!stub) return stub;
  auto packed = pack_fourpak(program);
  if (!packed) return packed;
  auto bss = prg_bss_aligned(program);
  if (!bss) return std::unexpected(std::move(bss.error()));
  return build_prg_from_stub(*stub, *packed, PrgPatch{kFourpakLengthAt, static_cast<std::uint32_t>(program.size())},
                             PrgPatch{kFourpakBssAt, *bss});
}

bool identify_fourpak_prg(ByteSpan input) {
  return input.size() >= kFourpakContainerAt + kFourpakHeaderLen && has_program_header(input) &&
         has_magic_at(input, kFourpakContainerAt, "4PAK");
}

PackResult<PackMetadata> probe_fourpak_prg(ByteSpan input, std::string_view version) {
  if (!identify_fourpak_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  const std::uint32_t data = be32_at(input, 6);
  PackMetadata m;
  m.packed_len = data < kFourpakHeaderLen ? 0 : data - kFourpakHeaderLen;
  m.unpacked_len = be32_at(input, kFourpakContainerAt + 4);
  m.header_len = kFourpakContainerAt + kFourpakHeaderLen;
  m.version = std::string(version);
  m.family = "fourpak";
  m.codec = "fourpak";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> depack_fourpak_prg(ByteSpan input) { return depack_fourpak_prg_limited(input, kDefaultDepackLimit); }

PackResult<ByteVec> depack_fourpak_prg_limited(ByteSpan input, std::uint64_t limit) {
  if (!identify_fourpak_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  return depack_fourpak(input.subspan(kFourpakContainerAt), limit);
}

}  // namespace vq::pack
