// One-member archives of a real archiver, and the stored archives the LHA
// versions write read back by another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vq/pack/packers/lha/lha.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using vq::testing::shell_quote;

TEST(LhaOracle, RealArchivesDetectAndDepack) {
  VQ_REQUIRE_TOOL("jlha");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  ASSERT_TRUE(vq::testing::write_file(tmp / "TEXT.TXT", text));
  const struct {
    const char* options;  // jlha's: z stores, 5 the -lh5- coder; 0 and 1 the header level
    const char* hit;
  } rows[] = {
      {"aqz0", "lha@1_0 0 0"},
      {"aqz1", "lha@1_0 0 0"},
      {"aq50", "lha@5_0 0 0"},
      {"aq51", "lha@5_0 0 0"},
  };
  std::size_t checked = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.options);
    const fs::path out = tmp / (std::string("out_") + r.options + ".lzh");
    ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(tmp.path().string()) + " && jlha " + r.options + " " +
                                       shell_quote(out.string()) + " TEXT.TXT"));
    const auto archive = vq::testing::read_file(out);
    ASSERT_TRUE(archive);
    EXPECT_EQ(testing::hits_text(detect_lha(*archive)), r.hit);
    const auto m = identify_with_format("lha", *archive);
    ASSERT_TRUE(m) << m.error().debug();
    EXPECT_EQ(m->unpacked_len, text.size());
    const auto named = unpack_with_format(*archive, "lha", UnpackSettings{});
    ASSERT_TRUE(named) << named.error().debug();
    EXPECT_TRUE(*named == text);
    const auto chained = unpack_with_format(*archive, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(chained) << chained.error().debug();
    EXPECT_TRUE(*chained == text);
    ++checked;
  }
  EXPECT_EQ(checked, 4u);
}

TEST(LhaOracle, StoredArchivesReadByLhasa) {
  VQ_REQUIRE_TOOL("lhasa");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const ByteVec data = testing::bytes("stored by the pack core, read back by lhasa\n");
  for (std::string_view format : {"lha@1_0", "lha@5_0"}) {
    SCOPED_TRACE(format);
    const auto packed = pack_with_format(format, data, PackSettings{std::nullopt, LhaOptions{"-lh0-", "MEMBER.BIN"}, false});
    ASSERT_TRUE(packed) << packed.error().debug();
    const fs::path dir = tmp / std::string(format.substr(4));
    fs::create_directories(dir);
    ASSERT_TRUE(vq::testing::write_file(dir / "a.lzh", *packed));
    ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(dir.string()) + " && lhasa xq a.lzh"));
    // lhasa writes the names of old archivers in lower case.
    const auto back = vq::testing::read_file(dir / "member.bin");
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == data);
  }
}

}  // namespace
}  // namespace vq::pack
