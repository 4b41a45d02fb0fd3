// The F-Packer 2 program container: its header writer, the program
// packer's refusals, the packed layout, the loader against its source, and
// packed programs run under Hatari.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::put_be32;
using testing::text;

TEST(FtlpProgram, HeaderBytes) {
  const struct {
    std::uint32_t unpacked, packed;
    std::string bytes;
  } cases[] = {
      {1000, 400, "=46544C32000003E800000190"},
      {0, 0, "=46544C320000000000000000"},
      {0xFFFFFFFF, 0x01020304, "=46544C32FFFFFFFF01020304"},
  };
  for (const auto& c : cases) {
    // The vector already holds one byte, which shows that the header writer appends its 12 bytes
    // and leaves what was there.
    ByteVec out = {0xAA};
    write_ftlp_header(out, c.unpacked, c.packed);
    EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(out.begin() + 1, out.end()))), c.bytes) << c.unpacked;
    EXPECT_EQ(out.front(), 0xAA);
  }
}

// Unlike text(), this puts no "=" in front and takes a span, so slices of a program can be
// compared in place.
std::string hex_of(ByteSpan b) { return fmt::format("{:02X}", fmt::join(b, "")); }

TEST(FtlpProgram, PackRefusals) {
  const std::string no_program = PackError(InvalidOptions{"ftlp", "PRG pack requires a GEMDOS executable input"}).debug();
  const ByteVec program = minimal_prg(64);
  // The input gets 8 bytes of TEXT and a relocation stream behind them: the first fixup is at
  // offset 2, the next one 2 bytes further at 4, and then the bytes stop without the closing 0.
  // Both longwords lie inside TEXT, so the refusal comes from the absent end byte.
  ByteVec open_relocations = minimal_prg(40);
  put_be32(open_relocations, 2, 8);
  open_relocations.resize(28 + 8);
  open_relocations.insert(open_relocations.end(), {0, 0, 0, 2, 2});
  const struct {
    std::string_view name;
    ByteVec input;
    std::string result;
  } cases[] = {
      {"27 bytes", ByteVec(program.begin(), program.begin() + 27), no_program},
      {"no magic", ByteVec(64, 0x4E), no_program},
      {"relocations without their end", open_relocations,
       "PackFailed { detail: \"PRG self-extractor requires a 0x00-terminated relocation table\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_ftlp_prg(c.input, FtlpOptions{})), c.result) << c.name;
}

// The stored loader is its source assembled: the 342-byte program with the
// footprint slot as its last longword.
TEST(FtlpProgram, LoaderIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/ftlp/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 1u);
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "loader.s");
  ASSERT_TRUE(assembled);
  const auto stub = ftlp_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(hex_of(*assembled), hex_of(*stub)) << "run scripts/build-loaders after changing the source";
  ASSERT_EQ(stub->size(), 342u);
  // These are 601A, the TEXT length 0x13A = 314, 20 zero bytes and a zero last word; 28 + 314
  // makes the 342. Because that last word is 0, GEMDOS expects a relocation longword after the
  // segments.
  EXPECT_EQ(hex_of(ByteSpan(*stub).first(28)), "601A0000013A" + std::string(40, '0') + "0000");
  EXPECT_EQ(*bytes_read_be_u32(*stub, 338), 0u);
}

// A packed program: the loader's TEXT of 314 bytes, its footprint, the
// container at 342 as DATA, and the way back through every entry.
TEST(FtlpProgram, PackedLayout) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ByteVec odd = minimal_prg(301);
  // Both the file length of 301 and the BSS length of 77 are odd, so this input exercises the
  // rounding that even lengths would hide.
  put_be32(odd, 10, 77);
  for (const ByteVec& input : {minimal, gemdos, odd}) {
    SCOPED_TRACE(input.size());
    const auto exe = pack_ftlp_prg(input, FtlpOptions{PackMode::prg, 5});
    ASSERT_TRUE(exe) << exe.error().debug();
    const auto container = pack_ftlp(input, FtlpOptions{PackMode::prg, 5});
    ASSERT_TRUE(container);
    // DATA is kept at an even length: a container of 101 bytes would give a DATA length of 102 and
    // a program of 342 + 102 + 4 = 448 bytes. The last 4 bytes sit where GEMDOS reads the
    // relocation longword.
    const std::size_t pad = container->size() & 1;
    EXPECT_EQ(exe->size(), 342 + container->size() + pad + 4);
    EXPECT_EQ(*bytes_read_be_u32(*exe, 2), 314u);
    EXPECT_EQ(*bytes_read_be_u32(*exe, 6), container->size() + pad);
    EXPECT_EQ(hex_of(ByteSpan(*exe).subspan(342, container->size())), hex_of(*container));
    EXPECT_EQ(hex_of(ByteSpan(*exe).subspan(342, 4)), "46544C32");
    const auto footprint = prg_load_footprint(input);
    ASSERT_TRUE(footprint);
    EXPECT_EQ(*bytes_read_be_u32(*exe, 338), *footprint);
    EXPECT_EQ(*footprint, input.size() + *prg_bss_aligned(input));
    const auto meta = identify_ftlp_prg(*exe, "2_0");
    ASSERT_TRUE(meta) << meta.error().debug();
    // The reported header reaches past the container's own: 342 bytes of program header and loader
    // plus the 12-byte FTL2 header. The packed length below is what is left of DATA, so it counts
    // the pad byte too.
    EXPECT_EQ(meta->header_len, 354u);
    EXPECT_EQ(meta->packed_len, container->size() + pad - 12);
    EXPECT_EQ(meta->unpacked_len, input.size());
    const std::string whole = text(PackResult<ByteVec>(input));
    EXPECT_EQ(text(unpack_with_format(*exe, "ftlp", UnpackSettings{})), whole);
    // With no format named, the program has to be recognised from its bytes alone.
    EXPECT_EQ(text(unpack_with_format(*exe, std::nullopt, UnpackSettings{})), whole);
    const auto r = testing::round_trip("ftlp", input, input, PackSettings{.options = FtlpOptions{PackMode::prg, 9}});
    EXPECT_TRUE(r.error.empty() && r.same) << r.error;
  }
}

// MINIMAL.PRG and GEMDOS.PRG packed run as their originals; the check
// programs find their BSS cleared and their relocation done; programs
// whose container was damaged leave nothing.
TEST(FtlpProgram, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  // ASSERT_TRUE inside a lambda returns from the lambda only: a failed pack is reported and not
  // queued, while the remaining programs are still added and run.
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG packed", pack_ftlp_prg(minimal, FtlpOptions{PackMode::prg, 5}));
  add("GEMDOS.PRG packed", pack_ftlp_prg(gemdos, FtlpOptions{PackMode::prg, 9}));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const bool relocated : {false, true}) {
    const std::string what = relocated ? "check with an odd relocation stream" : "check without relocations";
    add(what, pack_ftlp_prg(hatari_testing::hatari_check_program(scratch, relocated), FtlpOptions{PackMode::prg, 5}));
  }
  const auto packed = pack_ftlp_prg(minimal, FtlpOptions{PackMode::prg, 5});
  ASSERT_TRUE(packed);
  // The stream's length one short: the last token's byte is out of reach.
  ByteVec cut = *packed;
  // The field at 342 + 8 is the container's packed length, after the magic and the unpacked
  // length. Only the number changes; the bytes and the DATA length stay as they were.
  put_be32(cut, 342 + 8, *bytes_read_be_u32(cut, 342 + 8) - 1);
  runs.push_back({"damaged: a stream one byte short", cut});
  // The host decoder refuses it as the loader must.
  const std::uint64_t cut_len = *bytes_read_be_u32(cut, 342 + 8);
  const std::string host = text(unpack_with_format(cut, "ftlp", UnpackSettings{}));
  // The message depends on what the lost last byte was: a control byte gives the bitstream error,
  // a literal the bytestream one. Either way the reported offset is the shortened stream length.
  EXPECT_TRUE(host == PackError(CorruptInput{cut_len, "unexpected EOF in bitstream"}).debug() ||
              host == PackError(CorruptInput{cut_len, "unexpected EOF in bytestream"}).debug())
      << host;
  // A footprint below the file's length.
  ByteVec small = *packed;
  // The slot normally holds the file length plus the rounded BSS, so a value of one less than the
  // file length cannot come from the packer.
  put_be32(small, 338, static_cast<std::uint32_t>(minimal.size() - 1));
  runs.push_back({"damaged: a footprint below the file", small});
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
