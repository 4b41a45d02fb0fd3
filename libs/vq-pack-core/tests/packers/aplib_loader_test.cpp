// The aPLib program loader: its stored text is its source assembled, and
// programs packed around it run under Hatari as their originals do, while
// a footprint too large for memory or a stream that ends early stop it
// before the program runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/aplib.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

std::string apl_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

TEST(AplibLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/aplib/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 1u);
  const auto obj = scratch / "aplib.o";
  const auto bin = scratch / "aplib.bin";
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "aplib.s").string())));
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 510u);
  const auto stub = build_aplib_stub_prg();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(apl_hex(*assembled), apl_hex(std::span(*stub).subspan(28)))
      << "run scripts/build-loaders after changing the source";
  EXPECT_EQ(find_prg_stub("aPLib")->text().size(), 1020u);
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run, as they are with one DATA byte more (an odd TEXT and DATA); the
// check program finds its BSS cleared and, relocated, its DATA
// pointer moved. Both parses pack every program.
TEST(AplibLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const AplibOptions fast{PackMode::prg, AplibLevel::fast};
  const AplibOptions optimal{PackMode::prg, AplibLevel::optimal};
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG fast", pack_aplib_prg(minimal, fast));
  add("MINIMAL.PRG optimal", pack_aplib_prg(minimal, optimal));
  add("GEMDOS.PRG fast", pack_aplib_prg(gemdos, fast));
  add("GEMDOS.PRG optimal", pack_aplib_prg(gemdos, optimal));
  // One byte more of DATA: the BSS starts at an odd address.
  add("MINIMAL.PRG with one DATA byte", pack_aplib_prg(hatari_testing::hatari_with_odd_data(minimal), fast));
  add("GEMDOS.PRG with one DATA byte", pack_aplib_prg(hatari_testing::hatari_with_odd_data(gemdos), optimal));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_aplib_prg(hatari_testing::hatari_check_program(scratch, false), optimal));
  add("check with an odd relocation stream", pack_aplib_prg(hatari_testing::hatari_check_program(scratch, true), fast));
  // A footprint of 16 MiB does not fit a 1 MiB machine; a container that
  // declares two bytes more than its stream gives ends early. Neither may
  // run the program.
  auto packed = pack_aplib_prg(minimal, fast);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 534, 16u << 20);
  add("footprint too large", huge);
  ByteVec early = *packed;
  testing::put_be32(early, 538 + 4, static_cast<std::uint32_t>(minimal.size() + 2));
  testing::put_be32(early, 534, static_cast<std::uint32_t>(minimal.size() + 2));
  add("stream ends early", early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
