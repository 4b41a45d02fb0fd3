// The Exomizer self-extracting program: the 518-byte loader of
// loaders/exomizer.s as TEXT, the container of the whole input program as
// DATA, the input's even BSS length and its file length in the loader's
// last two longwords (file offsets 538 and 542).
#include "packers/codec_support.hpp"
#include "packers/exomizer/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/exomizer.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

constexpr char kExomizerLoader[] =
#include "packers/exomizer/loaders/exomizer.hex.inc"
    ;

constexpr std::string_view kNotProgram = "not an Exomizer PRG executable";

PackResult<std::vector<std::uint8_t>> decode_loader(std::string_view text) {
  return decode_prg_stub_hex("Exomizer", text);
}

}  // namespace

// The view stops before the literal's terminating zero, which sizeof counts.
std::string_view exomizer_loader_text() { return {kExomizerLoader, sizeof kExomizerLoader - 1}; }

PackResult<ByteVec> exomizer_prg_stub() {
  const PrgStubRow* row = find_prg_stub("Exomizer");
  if (row == nullptr) return pack_failed("internal: no Exomizer PRG stub");
  // A function-local static: the cell is built once, on the first call that finds the row, and
  // later calls reuse it.
  static const PrgStubCell cell(row->text, decode_loader);
  if (!cell.get()) return prg_stub_template(*row);  // says why
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  // These offsets count from the start of the file, the 28 header bytes included, so the two marks
  // stand 220 and 228 bytes into TEXT. The size must match exactly because the length and BSS
  // patches go to fixed offsets.
  if (stub->size() != 28 + kExomizerLoaderText || !has_magic_at(*stub, 248, "EXO3") ||
      !has_magic_at(*stub, 256, "EXOM")) {
    return pack_failed("internal: the Exomizer loader does not fit its program");
  }
  return stub;
}

PackResult<ByteVec> pack_exomizer_prg(ByteSpan input, const ExomizerOptions& options) {
  if (!has_program_header(input)) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"exomizer", "PRG pack requires a GEMDOS executable input"}));
  }
  auto container = pack_exomizer(input, options);
  if (!container) return container;
  auto stub = exomizer_prg_stub();
  if (!stub) return stub;
  // The loader follows the relocation stream without bounds of its own.
  if (auto ok = check_prg_relocations(input); !ok) return std::unexpected(std::move(ok.error()));
  const std::uint32_t bss = be32_at(input, 10);
  // The rounding below adds 1 in 32 bits, so this one value would wrap to 0 and declare no BSS at
  // all.
  if (bss == 0xFFFFFFFFu) return pack_failed("PRG BSS word alignment exceeds the address space");
  if (input.size() > 0xFFFFFFFFu) return pack_failed("Exomizer input exceeds its 32-bit length field");
  // The BSS length is rounded up to even: 5 is stored as 6, and 6 stays 6.
  return build_prg_from_stub(*stub, *container, PrgPatch{kExomizerLengthAt, static_cast<std::uint32_t>(input.size())},
                             PrgPatch{kExomizerBssAt, (bss + 1u) & ~1u});
}

PackResult<ByteVec> depack_exomizer_prg(ByteSpan input) {
  if (!is_exomizer_prg(input)) return pack_failed(kNotProgram);
  // DATA follows the 28-byte header and TEXT. The sum is taken in 64 bits, so a TEXT size near the
  // 32-bit limit cannot wrap to a low offset.
  const std::uint64_t at = 28 + std::uint64_t{be32_at(input, 2)};
  const std::uint32_t data = be32_at(input, 6);
  // The container opens with 12 bytes, and the packed stream is the rest of DATA. The subtraction
  // is unsigned, so it needs a DATA of at least 12 bytes; is_exomizer_prg is the one gate before
  // it.
  return depack_exomizer(input.subspan(at + 12, data - 12), be32_at(input, at + 4));
}

PackResult<PackMetadata> identify_exomizer_prg(ByteSpan input) {
  if (!is_exomizer_prg(input)) return pack_failed(kNotProgram);
  const std::uint64_t at = 28 + std::uint64_t{be32_at(input, 2)};
  const std::uint32_t data = be32_at(input, 6);
  PackMetadata m = program_metadata(input, "exomizer", "3_0", data, be32_at(input, at + 4), at + 12);
  m.packer_metadata = ExomizerMetadata{be32_at(input, at + 4), be32_at(input, at + 8)};
  return m;
}

}  // namespace vq::pack
