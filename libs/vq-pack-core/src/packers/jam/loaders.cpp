#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/jam/loader_texts.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/prg_stubs.hpp"

// The JAM program loaders from the stub store, in the state the flash and
// heading options ask for: each option removes instructions by writing
// NOP words over them, so that the rest of the loader runs unchanged.
namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kV21[] =
#include "packers/jam/loaders/v2_1.hex.inc"
    ;
constexpr char kV24[] =
#include "packers/jam/loaders/v2_4.hex.inc"
    ;
constexpr char kV30Lzh[] =
#include "packers/jam/loaders/v30_lzh.hex.inc"
    ;
constexpr char kV40Lzh[] =
#include "packers/jam/loaders/v40_lzh.hex.inc"
    ;
constexpr char kV40Lzw[] =
#include "packers/jam/loaders/v40_lzw.hex.inc"
    ;
constexpr char kV40V2[] =
#include "packers/jam/loaders/v40_v2.hex.inc"
    ;
constexpr char kV40Ice[] =
#include "packers/jam/loaders/v40_ice.hex.inc"
    ;

constexpr std::uint8_t kNop[] = {0x4E, 0x71};

// Where each loader's options patch it: the flash's MOVE.W to colour 0
// (three words with an absolute long address, two with a short one), and
// the heading's store in the screen clearing and its print trap.
struct LoaderPatches {
  JamLoader loader;
  std::string_view variant;  // the stub store's
  std::uint32_t flash;
  std::uint32_t flash_words;
  std::uint32_t clear_store;
  std::uint32_t print_trap;
};
constexpr LoaderPatches kPatches[] = {
    {JamLoader::v2_1, "2_1", 452, 3, 34, 70},          {JamLoader::v2_4_v2, "2_4 v2", 386, 3, 34, 70},
    {JamLoader::v3_0_lzh, "3_0 lzh", 772, 3, 34, 70},  {JamLoader::v4_0_lzh, "4_0 lzh", 794, 2, 38, 74},
    {JamLoader::v4_0_lzw, "4_0 lzw", 424, 2, 38, 74},  {JamLoader::v4_0_v2, "4_0 v2", 398, 2, 38, 74},
    {JamLoader::v4_0_ice, "4_0 ice", 414, 2, 38, 74},
};

const LoaderPatches& patches_of(JamLoader loader) {
  for (const LoaderPatches& p : kPatches) {
    if (p.loader == loader) return p;
  }
  return kPatches[0];
}

void put_nops(ByteVec& image, std::uint32_t at, std::uint32_t words) {
  for (std::uint32_t w = 0; w < words; ++w) std::copy(std::begin(kNop), std::end(kNop), image.begin() + at + 2 * w);
}

}  // namespace

std::string_view jam_v21_loader_text() { return kV21; }
std::string_view jam_v24_loader_text() { return kV24; }
std::string_view jam_v30_lzh_loader_text() { return kV30Lzh; }
std::string_view jam_v40_lzh_loader_text() { return kV40Lzh; }
std::string_view jam_v40_lzw_loader_text() { return kV40Lzw; }
std::string_view jam_v40_v2_loader_text() { return kV40V2; }
std::string_view jam_v40_ice_loader_text() { return kV40Ice; }

PackResult<ByteVec> jam_loader_image(JamLoader loader, bool flash, bool heading) {
  const LoaderPatches& p = patches_of(loader);
  const PrgStubRow* row = find_prg_stub("JAM", p.variant);
  if (row == nullptr) return std::unexpected(PackError(PackFailed{"internal: jam loader is not available yet"}));
  // A loader not written yet fails as the stub store says.
  auto stub = prg_stub_template(*row);
  if (!stub) return std::unexpected(stub.error());
  ByteVec image(stub->begin() + 28, stub->end());
  if (!flash) put_nops(image, p.flash, p.flash_words);
  if (!heading) {
    put_nops(image, p.clear_store, 1);
    put_nops(image, p.print_trap, 1);
  }
  return image;
}

PackResult<ByteVec> build_jam_v21_loader(const JamV21Options& options) {
  return jam_loader_image(JamLoader::v2_1, options.flash, options.heading);
}

PackResult<ByteVec> build_jam_v30_loader(const JamV30Options& options) {
  if (options.method != JamMethod::V2 && options.method != JamMethod::Lzh) {
    return std::unexpected(PackError(InvalidOptions{"jam@3_0", "original Program mode supports lzh or v2"}));
  }
  return jam_loader_image(options.method == JamMethod::V2 ? JamLoader::v2_4_v2 : JamLoader::v3_0_lzh, options.flash,
                          options.heading);
}

PackResult<ByteVec> build_jam_v40_loader(const JamV40Options& options) {
  switch (options.method) {
    case JamMethod::Autm:
      return std::unexpected(PackError(InvalidOptions{"jam@4_0", "original Program mode has no AUTM method"}));
    case JamMethod::Lzh: return jam_loader_image(JamLoader::v4_0_lzh, options.flash, options.heading);
    case JamMethod::Lzw: return jam_loader_image(JamLoader::v4_0_lzw, options.flash, options.heading);
    case JamMethod::V2: return jam_loader_image(JamLoader::v4_0_v2, options.flash, options.heading);
    case JamMethod::Ice: return jam_loader_image(JamLoader::v4_0_ice, options.flash, options.heading);
  }
  return std::unexpected(PackError(InvalidOptions{"jam@4_0", "original Program mode has no AUTM method"}));
}

}  // namespace vq::pack
