// The RNC program loaders: each stored text is its source assembled, with
// the layout the packed program form relies on, and programs packed around
// them run under Hatari as their originals do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/rnc/encoders.hpp"
#include "vq/pack/packers/rnc.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

struct RncLoaderCase {
  std::string_view source;
  std::string_view variant;
  std::size_t size;
  std::size_t magic_at;
  std::uint32_t magic;
};

const RncLoaderCase kRncLoaders[] = {
    {"m1.s", "method 1", 790, 276, 0x524E4301},
    {"m2.s", "method 2", 738, 272, 0x524E4302},
};

TEST(RncLoader, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/rnc/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), std::size(kRncLoaders));
  for (const RncLoaderCase& c : kRncLoaders) {
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / c.source);
    ASSERT_TRUE(assembled) << c.source;
    const PrgStubRow* row = find_prg_stub("RNC", c.variant);
    ASSERT_NE(row, nullptr);
    auto stub = prg_stub_template(*row);
    ASSERT_TRUE(stub) << stub.error().debug();
    EXPECT_TRUE(*assembled == *stub) << c.source << ": run scripts/build-loaders after changing the source";
    ASSERT_EQ(stub->size(), c.size);
    EXPECT_EQ(row->text().size(), 2 * c.size);
    // The header: TEXT is all but the header, every other field 0.
    EXPECT_EQ(testing::be32_at(*stub, 0) >> 16, 0x601Au);
    EXPECT_EQ(testing::be32_at(*stub, 2), c.size - 28);
    for (std::size_t at = 6; at < 26; at += 4) EXPECT_EQ(testing::be32_at(*stub, at), 0u) << at;
    EXPECT_EQ(testing::be32_at(*stub, 28), 0x266F0004u);
    EXPECT_EQ(testing::be32_at(*stub, c.magic_at), c.magic);
    // The patch slots, the last two longwords, are 0 in the template.
    EXPECT_EQ(testing::be32_at(*stub, c.size - 8), 0u);
    EXPECT_EQ(testing::be32_at(*stub, c.size - 4), 0u);
  }
}

ByteVec with_zero_symbols(ByteVec program, std::uint32_t n) {
  const std::uint32_t at = 28 + testing::be32_at(program, 2) + testing::be32_at(program, 6);
  program.insert(program.begin() + at + testing::be32_at(program, 14), n, 0);
  testing::put_be32(program, 14, testing::be32_at(program, 14) + n);
  return program;
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run, as they are with one DATA byte more (an odd TEXT and DATA); the
// check program finds its BSS cleared and,
// relocated, its DATA pointer moved. A stream cut short must not run.
TEST(RncLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // The check programs are too small to shrink: a symbol table of zeros
  // gives the packer something to pack, and the loader something to skip.
  const ByteVec check_plain = with_zero_symbols(hatari_testing::hatari_check_program(scratch, false), 600);
  const ByteVec check_relocated = with_zero_symbols(hatari_testing::hatari_check_program(scratch, true), 600);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  ByteVec tail1 = minimal;
  tail1.push_back(0);
  runs.push_back({"MINIMAL.PRG trailing byte packed", *pack_rnc_prg_m2(tail1)});
  ByteVec tail2 = minimal;
  tail2.push_back(0);
  tail2.push_back(0);
  runs.push_back({"MINIMAL.PRG trailing 2 packed", *pack_rnc_prg_m2(tail2)});
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  struct Method {
    std::string_view name;
    PackResult<ByteVec> (*pack)(ByteSpan);
  };
  const Method methods[] = {{"method 1", &pack_rnc_prg_m1}, {"method 2", &pack_rnc_prg_m2}};
  for (const Method& m : methods) {
    add(fmt::format("MINIMAL.PRG {}", m.name), m.pack(minimal));
    add(fmt::format("GEMDOS.PRG {}", m.name), m.pack(gemdos));
    // One byte more of DATA: the BSS starts at an odd address, where the
    // program's own stack and heap bounds then lie.
    const ByteVec odd_minimal = hatari_testing::hatari_with_odd_data(minimal);
    const ByteVec odd_gemdos = hatari_testing::hatari_with_odd_data(gemdos);
    add(fmt::format("MINIMAL.PRG with one DATA byte {}", m.name), m.pack(odd_minimal));
    add(fmt::format("GEMDOS.PRG with one DATA byte {}", m.name), m.pack(odd_gemdos));
    add(fmt::format("check without relocations {}", m.name), m.pack(check_plain));
    add(fmt::format("check with an odd relocation stream {}", m.name), m.pack(check_relocated));
    // The stream's payload declared half as long as it is: the decoder
    // runs out of payload long before the declared length.
    auto packed = m.pack(minimal);
    ASSERT_TRUE(packed);
    ByteVec cut = *packed;
    const std::size_t stream_at = 28 + testing::be32_at(cut, 2);
    testing::put_be32(cut, stream_at + 8, testing::be32_at(cut, stream_at + 8) / 2);
    add(fmt::format("payload cut short {}", m.name), cut);
  }
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
