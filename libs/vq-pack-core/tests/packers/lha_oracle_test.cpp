// One-member archives of a real archiver, and the stored archives the LHA
// versions write read back by another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vq/pack/packers/lha/lha.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using vq::testing::shell_quote;

// The same text goes through jlha stored and -lh5- coded, each at header levels 0 and 1. Every
// archive must be detected, identified and unpacked back to the text, so a failure in one row
// points at either the method or the header level.
TEST(LhaOracle, RealArchivesDetectAndDepack) {
  VQ_REQUIRE_TOOL("jlha");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  ASSERT_TRUE(vq::testing::write_file(tmp / "TEXT.TXT", text));
  const struct {
    const char* options;  // jlha's: z stores, 5 the -lh5- coder; 0 and 1 the header level
    // The hit follows the method and not the header level: stored members are reported as lha@1_0,
    // -lh5- members as lha@5_0.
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
    // The archive path is passed in full, while the shell changes into the scratch folder so that
    // the member can be named as plain TEXT.TXT, without directories.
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
    // With no format given, the unpacker has to find the format by itself, so this also covers
    // detection, unlike the call above that names "lha".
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
    // Dropping the four characters "lha@" leaves "1_0" or "5_0", a folder per version, so a member
    // extracted in one round cannot pass for the result of the other.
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

// The compressed members both versions write, tested (CRC) and extracted by
// lhasa byte for byte.
TEST(LhaOracle, CompressedArchivesReadByLhasa) {
  VQ_REQUIRE_TOOL("lhasa");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  ByteVec long_text;
  while (long_text.size() < 120000) long_text.insert(long_text.end(), text.begin(), text.end());
  // The copies of the text would otherwise repeat exactly. Overwriting every 97th byte disturbs
  // that: offset 97 gets 12, and offset 2134 gets 266 cut to 10.
  for (std::size_t i = 0; i < long_text.size(); i += 97) long_text[i] = static_cast<std::uint8_t>(i >> 3);
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const struct {
    std::string_view format;
    const char* method;
    const char* id;  // the method lhasa lists
  } rows[] = {
      {"lha@1_0", "-lh1-", "-lh1-"},
      {"lha@5_0", "lh1", "-lh1-"},
      {"lha@5_0", "-lh5-", "-lh5-"},
      {"lha@5_0", "auto", "-lh5-"},
  };
  // Counts across both loops, so the eight combinations of row and input extract into separate
  // folders, c0 to c7.
  int n = 0;
  for (const auto& r : rows) {
    for (const ByteVec* data : {&text, &long_text}) {
      SCOPED_TRACE(std::string(r.format) + " " + r.method + " " + std::to_string(data->size()));
      const auto packed = pack_with_format(r.format, *data, PackSettings{std::nullopt, LhaOptions{r.method, "MEMBER.BIN"}, false});
      ASSERT_TRUE(packed) << packed.error().debug();
      // The method id is the five bytes at offsets 2 to 6, after the header's size and checksum
      // bytes. For "auto" this shows that the coder was kept and the data not stored.
      EXPECT_EQ(std::string(packed->begin() + 2, packed->begin() + 7), r.id);
      EXPECT_LT(packed->size(), data->size());
      const fs::path dir = tmp / ("c" + std::to_string(n++));
      fs::create_directories(dir);
      ASSERT_TRUE(vq::testing::write_file(dir / "a.lzh", *packed));
      const std::string in_dir = "cd " + shell_quote(dir.string()) + " && ";
      const auto listing = vq::testing::shell_output(in_dir + "lhasa v a.lzh");
      ASSERT_TRUE(listing);
      const std::string listed(listing->begin(), listing->end());
      // The space after the id ties the match to a whole column entry of the listing.
      EXPECT_NE(listed.find(std::string(r.id) + " "), std::string::npos) << listed;
      EXPECT_NE(listed.find("member.bin"), std::string::npos) << listed;
      ASSERT_TRUE(vq::testing::run_shell(in_dir + "lhasa tq a.lzh"));
      ASSERT_TRUE(vq::testing::run_shell(in_dir + "lhasa xq a.lzh"));
      const auto back = vq::testing::read_file(dir / "member.bin");
      ASSERT_TRUE(back);
      EXPECT_TRUE(*back == *data);
      // and the pack core reads its own archive back as well
      const auto ours = depack_lha(*packed, kLhaDefaultLimit);
      ASSERT_TRUE(ours) << ours.error().debug();
      EXPECT_TRUE(*ours == *data);
    }
  }
}

// A member whose CRC lhasa finds wrong must fail its test: the check above
// would otherwise pass on any archive lhasa merely lists.
TEST(LhaOracle, LhasaRefusesADamagedMember) {
  VQ_REQUIRE_TOOL("lhasa");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const ByteVec data = testing::bytes("a member whose CRC field is off by one bit, a member whose CRC field is off");
  auto packed = pack_with_format("lha@5_0", data, PackSettings{std::nullopt, LhaOptions{"-lh5-", "M.BIN"}, false});
  ASSERT_TRUE(packed);
  // The name length is the last of 22 fixed header bytes, and the 5 bytes of "M.BIN" follow it, so
  // the member's CRC starts at offset 27. A name of another length would move it.
  const std::size_t crc_at = 22 + 5;
  (*packed)[crc_at] ^= 1;
  // The flipped bit lies inside the range that the header checksum covers. The checksum is
  // therefore computed again after the flip, or lhasa could reject the header before it ever
  // compares the member's CRC.
  std::uint8_t sum = 0;
  // Byte 0 counts the header bytes after the first two, so a value of 30 sums offsets 2 to 31. The
  // cast keeps the sum modulo 256.
  for (std::size_t i = 2; i < std::size_t{(*packed)[0]} + 2u; ++i) sum = static_cast<std::uint8_t>(sum + (*packed)[i]);
  (*packed)[1] = sum;
  ASSERT_TRUE(vq::testing::write_file(tmp / "a.lzh", *packed));
  EXPECT_FALSE(vq::testing::run_shell("cd " + shell_quote(tmp.path().string()) + " && lhasa tq a.lzh"));
}

}  // namespace
}  // namespace vq::pack
