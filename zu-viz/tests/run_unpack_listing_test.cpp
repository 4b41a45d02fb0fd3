#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
      {"test_C1.jam4.0_v2", "test_C1.raw", "note: unpacked Automation Packer 2.51 container (73698 -> 152089 bytes)\n"},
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

}  // namespace
}  // namespace zuviz::cli
