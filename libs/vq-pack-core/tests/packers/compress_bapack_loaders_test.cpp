// The Compress and BAPack program loaders: their stored texts are their
// sources assembled, their lengths and parameter slots are the stub
// store's, and programs packed around them run under Hatari as their
// originals do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/compress.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

std::string zb_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

struct ZbLoader {
  const char* family;
  const char* packer;  // as in the stub store
  std::size_t size;
  std::uint32_t text;
  std::vector<std::uint32_t> slots;
};
const ZbLoader kZbLoaders[] = {
    {"compress", "Compress", 684, 656, {680}},
    {"bapack", "BAPACK", 512, 484, {504, 508}},
};

TEST(CompressBapackLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  for (const ZbLoader& l : kZbLoaders) {
    const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers" / l.family / "loaders";
    std::size_t sources = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".s") ++sources;
    }
    EXPECT_EQ(sources, 1u) << l.family;
    const auto src = dir / (std::string(l.family) + ".s");
    const auto obj = scratch / (std::string(l.family) + ".o");
    const auto bin = scratch / (std::string(l.family) + ".bin");
    ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                         shell_quote(obj.string()) + " " + shell_quote(src.string())))
        << l.family;
    ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) +
                                         " " + shell_quote(bin.string())))
        << l.family;
    const auto assembled = ::vq::testing::read_file(bin);
    ASSERT_TRUE(assembled) << l.family;
    const auto stub = prg_stub_template(*find_prg_stub(l.packer));
    ASSERT_TRUE(stub) << l.family << ": " << stub.error().debug();
    EXPECT_EQ(zb_hex(*assembled), zb_hex(*stub)) << l.family << ": run scripts/build-loaders after changing the source";
  }
}

// A whole GEMDOS program each, text as the stub store says, the slots zero
// until the packer fills them, and the code starting as most loaders do.
TEST(CompressBapackLoaders, ImagesAndSlots) {
  const auto compress = compress_prg_stub();
  const auto bapack = bapack_prg_stub();
  ASSERT_TRUE(compress);
  ASSERT_TRUE(bapack);
  for (const auto& [l, stub] : {std::pair{&kZbLoaders[0], &*compress}, std::pair{&kZbLoaders[1], &*bapack}}) {
    ASSERT_EQ(stub->size(), l->size) << l->family;
    const auto h = parse_prg_header(*stub);
    ASSERT_TRUE(h) << l->family;
    EXPECT_EQ(h->text_len, l->text) << l->family;
    EXPECT_EQ(h->data_len + h->bss_len + h->sym_len, 0u) << l->family;
    EXPECT_EQ(zb_hex(std::span(*stub).subspan(28, 8)), "266F0004246B0008") << l->family;
    for (const std::uint32_t slot : l->slots) EXPECT_EQ(*bytes_read_be_u32(*stub, slot), 0u) << l->family;
  }
  // The packed programs' slots: Compress the file's length (with the BSS
  // the loader needs in the header), BAPack the BSS rounded up to even and
  // the file's length.
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ByteVec odd_bss = gemdos;
  testing::put_be32(odd_bss, 10, 0x101);
  const auto z = pack_compress_prg(odd_bss, CompressOptions{PackMode::prg, 16});
  ASSERT_TRUE(z) << z.error().debug();
  EXPECT_EQ(*bytes_read_be_u32(*z, 680), odd_bss.size());
  EXPECT_EQ(*bytes_read_be_u32(*z, 10), 0x102u + 1024);
  const auto b = pack_bapack_prg(odd_bss);
  ASSERT_TRUE(b) << b.error().debug();
  EXPECT_EQ(*bytes_read_be_u32(*b, 504), 0x102u);
  EXPECT_EQ(*bytes_read_be_u32(*b, 508), odd_bss.size());
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and the files it leaves are
// compared with its own unpacked run. Compress runs at its widest codes and
// at 9 bits (a full table early), BAPack on both programs, and both again
// with one DATA byte more (an odd TEXT and DATA); both run the
// check program without relocations and with a relocation stream at an odd
// address, whose BSS must come cleared.
TEST(CompressBapackLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG compress 16", pack_compress_prg(minimal, CompressOptions{PackMode::prg, 16}));
  add("GEMDOS.PRG compress 16", pack_compress_prg(gemdos, CompressOptions{PackMode::prg, 16}));
  add("GEMDOS.PRG compress 9", pack_compress_prg(gemdos, CompressOptions{PackMode::prg, 9}));
  add("GEMDOS.PRG bapack", pack_bapack_prg(gemdos));
  add("MINIMAL.PRG bapack", pack_bapack_prg(minimal));
  // One byte more of DATA: the BSS starts at an odd address.
  const ByteVec odd_minimal = hatari_testing::hatari_with_odd_data(minimal);
  const ByteVec odd_gemdos = hatari_testing::hatari_with_odd_data(gemdos);
  add("MINIMAL.PRG with one DATA byte compress", pack_compress_prg(odd_minimal, CompressOptions{PackMode::prg, 16}));
  add("GEMDOS.PRG with one DATA byte compress", pack_compress_prg(odd_gemdos, CompressOptions{PackMode::prg, 16}));
  add("MINIMAL.PRG with one DATA byte bapack", pack_bapack_prg(odd_minimal));
  add("GEMDOS.PRG with one DATA byte bapack", pack_bapack_prg(odd_gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const bool relocated : {false, true}) {
    const ByteVec check = hatari_testing::hatari_check_program(scratch, relocated);
    const std::string what = relocated ? "check with an odd relocation stream" : "check without relocations";
    add(what + " compress", pack_compress_prg(check, CompressOptions{PackMode::prg, 16}));
    add(what + " bapack", pack_bapack_prg(check));
  }
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
