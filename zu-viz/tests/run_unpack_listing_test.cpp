#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <vq/pack/registry.hpp>
#include <vq/testing/support.hpp>

#include "roundtrip/reassembly.hpp"
#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

using testing::RunHarness;

// Unpacked bytes that are no program go on through the run as a raw image:
// the whole run, from --unpack to the listing, must give a listing that GNU
// as turns back into the original file, byte for byte. The files are those
// that two packer families decode (to the same bytes), and the Pack-Ice 2.20
// picture, which only Pack-Ice decodes right.
TEST(UnpackRun, TheListingOfTheUnpackedBytesAssemblesToTheOriginal) {
  struct Case {
    std::string_view file;
    std::string_view original;
    std::string_view note;
  };
  const Case cases[] = {
      {"test_C1.ice_22", "test_C1.raw", "note: unpacked Pack-Ice 2.20 container (73664 -> 152089 bytes)\n"},
      {"test_C1.jam4.0_ice", "test_C1.raw", "note: unpacked Pack-Ice 2.20 container (73664 -> 152089 bytes)\n"},
      {"test_C1.jam4.0_v2", "test_C1.raw", "note: unpacked Automation Packer 2.3 to 2.51 container (73698 -> 152089 bytes)\n"},
      {"test_neo.ice_22p", "test_neo.raw", "note: unpacked Pack-Ice 2.20 container (1673 -> 32128 bytes)\n"},
  };
  const auto folder = vq::testing::corpus_dir() / "packed";
  std::size_t found = 0;
  for (const Case& c : cases) {
    auto original = vq::testing::read_file(folder / c.original);
    if (!original) continue;
    ++found;
    const std::string path = (folder / c.file).string();
    RunHarness h;
    ASSERT_EQ(h.run({"--unpack", "--dialect", "mri", path}), 0) << c.file << ": " << h.err();
    EXPECT_TRUE(h.err().starts_with(c.note)) << c.file << ": " << h.err();
    const auto source = roundtrip::prefilter_listing(h.out());
    const auto assembled = roundtrip::assemble_listing(source, source.origin.value_or(0));
    ASSERT_TRUE(assembled) << c.file << ": " << assembled.error();
    EXPECT_EQ(roundtrip::describe_difference(c.file, *original, assembled->text), "exact") << c.file;
    EXPECT_TRUE(assembled->data.empty()) << c.file;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(cases));
}

// The lines of a listing's body that are instructions: everything after the
// origin line that is neither a data directive, a label, a comment nor blank.
std::vector<std::string> instruction_lines(const std::string& listing) {
  std::vector<std::string> found;
  std::istringstream in(listing);
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    const std::string_view text = std::string_view(line).substr(first);
    if (text.starts_with("org")) {
      body = true;
      continue;
    }
    if (!body || text.starts_with("dc") || text.starts_with("ds") || line.back() == ':') continue;
    found.push_back(line);
  }
  return found;
}

// A picture as a NEOchrome file holds it: a flag and resolution word, the
// palette, a name and the 32,000 bytes of the screen. Its header decodes as
// instructions (ORI.B #0,D0, BCHG with a scaled index), so only knowing
// where the bytes came from keeps them data.
std::string neochrome_picture() {
  std::string bytes(128 + 32000, '\0');
  const std::uint16_t palette[16] = {0x000, 0x700, 0x730, 0x750, 0x770, 0x470, 0x070, 0x075,
                                     0x077, 0x057, 0x027, 0x007, 0x507, 0x707, 0x704, 0x777};
  for (std::size_t i = 0; i < 16; ++i) {
    bytes[4 + 2 * i] = static_cast<char>(palette[i] >> 8);
    bytes[5 + 2 * i] = static_cast<char>(palette[i] & 0xFF);
  }
  const std::string_view name = "        .   ";
  bytes.replace(36, name.size(), name);
  for (std::size_t i = 128; i < bytes.size(); i += 160) bytes[i] = static_cast<char>(0x80);
  return bytes;
}

// A data container gives its bytes over with no entry point: a picture
// packed as data is listed as data from its first byte, while the same bytes
// read as a raw image keep that image's rule and start with code.
TEST(UnpackRun, ADataContainersBytesDoNotBeginWithCode) {
  const std::string picture = neochrome_picture();
  const std::vector<std::uint8_t> plain(picture.begin(), picture.end());
  auto packed = vq::pack::pack_with_format("ice@2_40", plain, vq::pack::PackSettings{});
  ASSERT_TRUE(packed) << packed.error().message();
  RunHarness h;
  const std::string packed_path = h.folder.write("picture.ice", std::string(packed->begin(), packed->end()));
  const std::string raw_path = h.folder.write("picture.neo", picture);
  ASSERT_EQ(h.run({"--quiet", "--unpack", packed_path}), 0) << h.err();
  EXPECT_EQ(instruction_lines(h.out()), std::vector<std::string>{});

  RunHarness raw;
  ASSERT_EQ(raw.run({"--quiet", raw_path}), 0) << raw.err();
  const auto code = instruction_lines(raw.out());
  ASSERT_FALSE(code.empty());
  EXPECT_NE(code.front().find("ORI.B"), std::string::npos) << code.front();
}

// The pictures of the corpus that Pack-Ice packed in its picture mode.
TEST(UnpackRun, PackedPicturesAreListedAsData) {
  const std::string_view files[] = {"test_neo.ice_211p", "test_neo.ice_22p", "test_neo.ice_231p",
                                    "test_neo.ice_234p", "test_neo2.ice_234p"};
  const auto folder = vq::testing::corpus_dir() / "packed";
  std::size_t found = 0;
  for (const std::string_view file : files) {
    const auto path = folder / file;
    if (!vq::testing::read_file(path)) continue;
    ++found;
    RunHarness h;
    ASSERT_EQ(h.run({"--quiet", "--unpack", path.string()}), 0) << file << ": " << h.err();
    EXPECT_EQ(instruction_lines(h.out()), std::vector<std::string>{}) << file;
    EXPECT_EQ(h.out().find("68020"), std::string::npos) << file;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(files));
}

}  // namespace
}  // namespace zuviz::cli
