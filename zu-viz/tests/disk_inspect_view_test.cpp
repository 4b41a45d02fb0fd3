// The drawn disk view: the image section of each kind of input, the wrapper,
// boot sector, filesystem, allocation and file sections of clean and damaged
// volumes, the warnings, and the corpus floppies drawn end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "disk/image.hpp"
#include "disk/inspect_view.hpp"
#include "disk/report_builders.hpp"
#include "disk_fixtures.hpp"

namespace zuviz::disk {
namespace {

using testing::ByteVec;
using testing::dir_node;
using testing::file_node;

constexpr ViewStyle kAscii{.colour = false, .unicode = false};

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

DiskReport report_of(const ByteVec& container) {
  const auto image = open_disk_image(container);
  EXPECT_TRUE(image) << image.error().message();
  return image ? build_image_report(*image, container) : DiskReport{};
}

TEST(DiskView, ImageSectionOfEachInput) {
  DiskReport plain;
  plain.format = RawFormat{"no boot sector"};
  plain.container_bytes = 300;
  plain.sniffed = "GEMDOS .TOS/.PRG executable";
  EXPECT_EQ(inspect_disk_view(plain, kAscii),
            "input  \u00B7  GEMDOS .TOS/.PRG executable\n"
            "+------------+-------------------------------+\n"
            "| property   | value                         |\n"
            "+------------+-------------------------------+\n"
            "| container  | none (not a floppy container) |\n"
            "| sniffed as | GEMDOS .TOS/.PRG executable   |\n"
            "| image size | 300 bytes                     |\n"
            "| format     | raw data \u2014 no boot sector     |\n"
            "+------------+-------------------------------+\n");
  plain.sniffed.reset();
  EXPECT_TRUE(inspect_disk_view(plain, kAscii).starts_with("input  \u00B7  not a floppy container\n"));

  DiskReport st;
  st.format = Fat12Format{};
  st.container = DiskImageKind::St;
  st.geometry = DiskGeometry{0, 80, 2, 9};
  st.container_bytes = 737280;
  std::string text = inspect_disk_view(st, kAscii);
  EXPECT_TRUE(text.starts_with("disk image  \u00B7  ST  \u00B7  80 tracks (0-79), 2 sides, 9 sectors/track\n")) << text;
  EXPECT_FALSE(has(text, "container size")) << text;
  EXPECT_TRUE(has(text, "| image size | 737,280 bytes    |\n"
                        "| sectors    | 1,440            |\n"
                        "| format     | TOS/FAT12 volume |\n"))
      << text;
  st.container_bytes = 737281;
  EXPECT_TRUE(has(inspect_disk_view(st, kAscii), "| container size | 737,281 bytes    |\n"));

  st.container.reset();
  st.selection = ChsRange{{0, 0, 1}, {1, 1, 9}};
  st.selection_is_explicit = true;
  text = inspect_disk_view(st, kAscii);
  EXPECT_TRUE(text.starts_with("disk image  \u00B7  disk image  \u00B7  80 tracks (0-79)")) << text;
  EXPECT_TRUE(has(text, "| window     | 0/0/1 .. 1/1/9 (--disk) \u2014 the report describes the whole image |"))
      << text;
}

TEST(DiskView, WrapperAndBootSector) {
  DiskReport r;
  r.format = RawFormat{"x"};
  r.container_facts = StWrapperStats{};
  EXPECT_TRUE(inspect_disk_view(r, kAscii).ends_with("\n\nwrapper  \u00B7  ST flat sector dump\n"));

  StxWrapperStats stx;
  stx.track_records = 160;
  stx.sectors = 1440;
  r.container_facts = stx;
  std::string text = inspect_disk_view(r, kAscii);
  EXPECT_TRUE(text.ends_with("wrapper  \u00B7  STX (Pasti)\n"
                             "+----------------------+-------+\n"
                             "| property             | value |\n"
                             "+----------------------+-------+\n"
                             "| track records        | 160   |\n"
                             "| sectors              | 1,440 |\n"
                             "| fuzzy tracks         | 0     |\n"
                             "| sectors w/o data     | 0     |\n"
                             "| non-512-byte sectors | 0     |\n"
                             "+----------------------+-------+\n"))
      << text;
  stx.fuzzy_flag_sectors = 2;
  stx.unformatted_tracks = 1;
  r.container_facts = stx;
  text = inspect_disk_view(r, kAscii);
  EXPECT_TRUE(has(text, "| non-512-byte sectors | 0     |\n"
                        "| unformatted tracks   | 1     |\n"
                        "| fuzzy-flag sectors   | 2     |\n"))
      << text;

  r.container_facts.reset();
  r.boot = BootInfo{.checksum = 0x1234, .executable = true, .oem = std::string("a\"b\x01"), .serial = 0xABCDEF,
                    .media = 0xF9, .label = {}};
  text = inspect_disk_view(r, kAscii);
  EXPECT_TRUE(has(text, "boot sector  \u00B7  checksum 0x1234  \u00B7  executable / bootable\n")) << text;
  EXPECT_TRUE(has(text, "| bootable | yes (executable)                    |\n"
                        "| media    | 0xF9 \u2014 720 KB double-sided 3.5-inch |\n"
                        "| oem      | \"a\\\"b\\u{1}\"                         |\n"
                        "| serial   | 0x00ABCDEF                          |\n"))
      << text;
  for (const std::uint8_t media : {std::uint8_t{0xF4}, std::uint8_t{0x00}, std::uint8_t{0xF1}}) EXPECT_EQ(media_byte_name(media), "unknown media descriptor");
  EXPECT_EQ(media_byte_name(0xF8), "fixed disk");
  EXPECT_EQ(media_byte_name(0xF0), "1.44 MB / 2.88 MB high-density 3.5-inch");
}

TEST(DiskView, CleanVolumeFilesAndNotes) {
  ByteVec st = testing::floppy_720k(
      {file_node("A.PRG", {0x60, 0x1A, 0, 0}), dir_node("SUB", {dir_node("DEEP", {file_node("X.TXT", {'x'})})})},
      "MY\"LABEL");
  DiskReport report = report_of(st);
  ASSERT_TRUE(report.volume);
  vq::fat12::Fat12FileRecord label;
  label.name = "OLDLABEL";
  label.path = "OLDLABEL";
  label.attributes = vq::fat12::kAttrVolumeLabel;
  label.deleted = true;
  report.volume->files.push_back(label);
  const std::string text = inspect_disk_view(report, kAscii);
  EXPECT_TRUE(has(text, "filesystem  \u00B7  FAT12  \u00B7  1,024-byte clusters\n")) << text;
  EXPECT_TRUE(has(text, "| label         | \"MY\\\"LABEL\"  (from the root-directory volume-label entry) |")) << text;
  EXPECT_TRUE(has(text, "| FATs          | 2 \u00D7 3 sectors  ")) << text;
  EXPECT_TRUE(has(text, "| trust         | clean")) << text;
  EXPECT_TRUE(has(text, "| file dates    | 1980-01-01 .. 1980-01-01  (from directory write stamps)   |")) << text;
  EXPECT_TRUE(has(text, "| claimed by sizes    |        \u2014 |       5 |")) << text;
  EXPECT_TRUE(has(text, "files  \u00B7  2 file(s)  \u00B7  2 folder(s)  \u00B7  0 deleted\n")) << text;
  const auto row_of = [&text](std::string_view start) {
    const std::size_t at = text.find(start);
    return at == std::string::npos ? std::string("<none>") : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(row_of("| MY\"LABEL"), "| MY\"LABEL  |    0 | 1980-01-01 | V    | (volume label)          |");
  EXPECT_EQ(row_of("| A.PRG"), "| A.PRG     |    4 | 1980-01-01 | A    | executable (GEMDOS)     |");
  EXPECT_EQ(row_of("| SUB/"), "| SUB/      |      | 1980-01-01 | D    |                         |");
  EXPECT_EQ(row_of("|   DEEP/"), "|   DEEP/   |      | 1980-01-01 | D    |                         |");
  EXPECT_EQ(row_of("|     X.TXT"), "|     X.TXT |    1 | 1980-01-01 | A    |                         |");
  EXPECT_EQ(row_of("| OLDLABEL"), "| OLDLABEL  |    0 | \u2014          | V    | deleted  (volume label) |");
  EXPECT_TRUE(text.ends_with("attr  \u00B7  R read-only  H hidden  S system  A archive  D directory  V volume label\n"
                             "extract  \u00B7  zu-viz --container <image> <path> disassembles one of these in place\n"))
      << text;
}

TEST(DiskView, DamagedVolumeIsNotListed) {
  ByteVec st = testing::floppy_720k({file_node("A.TXT", ByteVec(10, 'a'))});
  testing::set_fat_entry(st, 0, 600, 0xFFF);
  testing::set_fat_entry(st, 1, 600, 0xFFF);
  DiskReport report = report_of(st);
  ASSERT_TRUE(report.volume);
  report.volume->stats.cross_linked_clusters = 1;
  report.volume->stats.total_clusters = 0;
  const std::string text = inspect_disk_view(report, {.colour = true, .unicode = true});
  EXPECT_TRUE(has(text, "damaged \u2014 2 defect(s), see warnings")) << text;
  EXPECT_FALSE(has(text, "file dates")) << text;
  EXPECT_TRUE(has(text, "\x1b[2mallocation  \u00B7  0.0% of clusters free\x1b[0m\n")) << text;
  EXPECT_TRUE(has(text, "filesystem overhead \u2502        \u2014 \u2502")) << text;
  EXPECT_FALSE(has(text, "claimed by sizes")) << text;
  EXPECT_TRUE(has(text, "\u2518\n\n\x1b[2mfiles  \u00B7  not listed \u2014 the volume is damaged\x1b[0m\n"
                        "\x1b[2mthe FAT's directory is not a verified file list (see warnings)\n\x1b[0m"))
      << text;
  EXPECT_TRUE(has(text, "\x1b[2mwarnings  \u00B7  1 entries\x1b[0m\n"
                        "\x1b[2m  \u00B7 1 cluster(s) allocated but reachable from no directory\n\x1b[0m"))
      << text;
}

TEST(DiskView, PartitionsAndMembersArePrintable) {
  DiskReport report = build_raw_volume_report(ByteVec(600, 0));
  PartitionedFormat table;
  table.partitions[0] = {"GEM", 0, 2, 40000, 0x01};
  table.partitions[1] = {"\x1B[H", 1, 40002, 1234567, 0x00};
  report.format = table;
  report.container_members = ContainerMembers{ContainerKind::Zip, 2, {{"GAME/", true}, {"GAME/R\xC3\xA9\tD.PRG", false}}};
  const std::string text = inspect_disk_view(report, kAscii);
  EXPECT_TRUE(has(text, "partitions  \u00B7  4 entries\n"
                        "+-------+---------+-----+-------+-----------+\n"
                        "| index | state   | id  | start |   sectors |\n"
                        "+-------+---------+-----+-------+-----------+\n"
                        "|     0 | present | GEM |     2 |    40,000 |\n"
                        "|     1 | absent  | ?[H | 40002 | 1,234,567 |\n"))
      << text;
  EXPECT_TRUE(has(text, "members  \u00B7  2 in a ZIP archive\n")) << text;
  // A member path is shown as `--container` lists it and takes it back.
  EXPECT_TRUE(has(text, "| GAME/R\xC3\xA9\\u{9}D.PRG | file |\n")) << text;
}

void check_corpus_floppy(const ByteVec& bytes, std::string_view name) {
  const std::string text = inspect_disk_view(report_of(bytes), kAscii);
  EXPECT_TRUE(text.starts_with("disk image  \u00B7  ST  \u00B7  ")) << name << "\n" << text;
  EXPECT_TRUE(has(text, "\n\nboot sector  \u00B7  checksum 0x")) << name;
  EXPECT_TRUE(has(text, "\n\nfilesystem  \u00B7  FAT12  \u00B7  ")) << name;
  EXPECT_TRUE(has(text, "\n\nallocation  \u00B7  ")) << name;
  EXPECT_TRUE(has(text, "\n\nfiles  \u00B7  ")) << name;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (line.starts_with("| ")) {
      EXPECT_TRUE(line.ends_with(" |")) << name << ": " << line;
    }
    at = end + 1;
  }
}

TEST(DiskViewCorpus, CorpusFloppiesDrawTheirVolume) {
  VQ_LOAD_CORPUS_GZ(blank, "hatari-tests/tosboot/blank-a.st.gz");
  VQ_LOAD_CORPUS_GZ(desk, "hatari-tests/tosboot/bootdesk.st.gz");
  VQ_LOAD_CORPUS_GZ(autorun, "hatari-tests/tosboot/bootauto.st.gz");
  check_corpus_floppy(blank, "blank-a.st");
  check_corpus_floppy(desk, "bootdesk.st");
  check_corpus_floppy(autorun, "bootauto.st");
  // The floppies that boot carry programs to extract.
  EXPECT_TRUE(has(inspect_disk_view(report_of(autorun), kAscii), "executable (GEMDOS)"));
}

}  // namespace
}  // namespace zuviz::disk
