// Reports of the corpus floppies, checked against what mtools reads on them,
// and a volume that mtools wrote holding an object that GNU as assembled.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/image.hpp"
#include "disk/report_builders.hpp"
#include "disk_fixtures.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk {
namespace {

using testing::ByteVec;
using vq::testing::shell_quote;

using vq::testing::mtools;

// Each floppy goes through open_disk_image and build_image_report. Its decompressed bytes are then
// written to disk.st, so that mdir reads the same volume and the serial has a second witness.
TEST(DiskReportCorpus, BootFloppiesAgreeWithMdir) {
  VQ_REQUIRE_TOOL("mdir");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const struct {
    const char* path;
    std::vector<ExecutableHit> programs;
  } cases[] = {
      {"hatari-tests/tosboot/bootauto.st.gz", {{"AUTO/MINIMAL.PRG", "GEMDOS"}}},
      {"hatari-tests/tosboot/bootdesk.st.gz", {{"MINIMAL.PRG", "GEMDOS"}}},
  };
  int found = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    VQ_LOAD_CORPUS_GZ(st, c.path);
    // Counted only once the bytes are loaded, so the total of 2 after the loop proves that both
    // floppies got this far.
    ++found;
    const auto image = open_disk_image(st);
    ASSERT_TRUE(image) << image.error().message();
    const DiskReport r = build_image_report(*image, st);
    EXPECT_EQ(volume_format_kind(r.format), "fat12");
    ASSERT_TRUE(r.boot);
    // A boot sector counts as executable when its sum is 0x1234. 0xAA00 is not that, so the flag
    // on the next line must be false.
    EXPECT_EQ(r.boot->checksum, 0xAA00);
    EXPECT_FALSE(r.boot->executable);
    EXPECT_EQ(r.boot->media, 0xF8);
    EXPECT_EQ(media_descriptor_name(r.boot->media), "fixed disk");
    EXPECT_EQ(r.boot->label, "NO NAME");
    EXPECT_FALSE(r.boot->oem);  // bytes 3..10 are not printable
    ASSERT_TRUE(r.boot->serial);
    ASSERT_TRUE(r.volume);
    EXPECT_EQ(r.volume->executables, c.programs);

    // mdir shows the serial as two groups of four digits.
    ASSERT_TRUE(vq::testing::write_file(dir / "disk.st", st));
    // In mtools commands "::" names the root of the image file that the command works on.
    const auto listing = vq::testing::shell_output(mtools("mdir", dir / "disk.st") + "::");
    ASSERT_TRUE(listing);
    const std::string text(listing->begin(), listing->end());
    // Serial 0x7508145E splits into 0x7508 from the upper half and 0x145E from the lower, printed
    // as 7508-145E. The zero padding matters, since mdir prints four digits in each group.
    const std::string serial = fmt::format("{:04X}-{:04X}", *r.boot->serial >> 16, *r.boot->serial & 0xFFFF);
    EXPECT_EQ(serial, "7508-145E");
    EXPECT_NE(text.find("Volume Serial Number is " + serial), std::string::npos) << text;
  }
  EXPECT_EQ(found, 2);
}

// The sum 0x0A42 differs from 0x1234, so this disk must not be reported as bootable code.
TEST(DiskReportCorpus, BlankDiskChecksum) {
  VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/blank-a.st.gz");
  const auto image = open_disk_image(st);
  ASSERT_TRUE(image) << image.error().message();
  const DiskReport r = build_image_report(*image, st);
  ASSERT_TRUE(r.boot);
  EXPECT_EQ(r.boot->checksum, 0x0A42);
  EXPECT_FALSE(r.boot->executable);
}

TEST(DiskReportCorpus, ObjectCopiedByMcopyIsAnElfProgram) {
  VQ_REQUIRE_TOOL("mformat");
  VQ_REQUIRE_TOOL("mcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::filesystem::path source = dir / "tiny.s";
  const std::string code = "\tmoveq #0,%d0\n\trts\n";
  ASSERT_TRUE(vq::testing::write_file(source, ByteVec(code.begin(), code.end())));
  ASSERT_TRUE(vq::testing::run_shell("m68k-linux-gnu-as -o " + shell_quote((dir / "tiny.o").string()) + " " +
                                     shell_quote(source.string())));
  const std::filesystem::path disk = dir / "elf.st";
  // -C makes mformat create the image file, which does not exist yet, and -f 720 selects the 720
  // KB layout.
  ASSERT_TRUE(vq::testing::run_shell(mtools("mformat -f 720 -C", disk) + "::"));
  ASSERT_TRUE(vq::testing::run_shell(mtools("mcopy", disk) + shell_quote((dir / "tiny.o").string()) + " ::TINY.O"));
  const auto st = vq::testing::read_file(disk);
  ASSERT_TRUE(st);
  const auto image = open_disk_image(*st);
  ASSERT_TRUE(image) << image.error().message();
  const DiskReport r = build_image_report(*image, *st);
  EXPECT_EQ(volume_format_kind(r.format), "fat12");
  // front() runs only when the check fails, which means there is at least one warning, so it is
  // not called on an empty list.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  ASSERT_TRUE(r.volume);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(r.volume->executables, (std::vector<ExecutableHit>{{"TINY.O", "ELF"}}));
}

}  // namespace
}  // namespace zuviz::disk
