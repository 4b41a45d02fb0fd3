// The three report builders and the pieces they assemble: boot facts, the
// lenient mount with its programs, warnings in their order, date spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/image.hpp"
#include "disk/report_builders.hpp"
#include "disk_fixtures.hpp"

namespace zuviz::disk {
namespace {

using testing::ByteVec;
using testing::dir_node;
using testing::file_node;
using vq::fat12::Fat12FileRecord;
using vq::fat12::Fat12Stats;

ByteVec clean_floppy() {
  return testing::floppy_720k({file_node("A.TXT", ByteVec(1000, 'a')), dir_node("SUB", {file_node("B.TXT", {'b'})})});
}

DiskReport image_report(const ByteVec& container) {
  const auto image = open_disk_image(container);
  EXPECT_TRUE(image) << image.error().message();
  return image ? build_image_report(*image, container) : DiskReport{};
}

std::string kind_of(const DiskReport& report) { return std::string(volume_format_kind(report.format)); }

std::string describe_raw(const VolumeFormat& format) {
  const auto* raw = std::get_if<RawFormat>(&format);
  return raw ? raw->reason : "not raw";
}

TEST(BuildImageReport, CleanFloppyHasNoWarnings) {
  const ByteVec st = clean_floppy();
  const DiskReport r = image_report(st);
  EXPECT_EQ(kind_of(r), "fat12");
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  EXPECT_EQ(r.container, DiskImageKind::St);
  EXPECT_EQ(r.container_bytes, st.size());
  ASSERT_TRUE(r.geometry);
  EXPECT_EQ(r.geometry->track_count, 80);
  EXPECT_EQ(r.geometry->sides, 2);
  ASSERT_TRUE(r.boot);
  EXPECT_EQ(r.boot->media, 0xF9);
  ASSERT_TRUE(r.volume);
  EXPECT_EQ(r.volume->counts.files, 2u);
  EXPECT_EQ(r.volume->counts.dirs, 1u);
  EXPECT_TRUE(report_volume_clean(r));
  ASSERT_TRUE(r.container_facts);
  EXPECT_TRUE(std::holds_alternative<StWrapperStats>(*r.container_facts));
}

TEST(BuildImageReport, DeclaredAgainstHeldSectors) {
  ByteVec zero_tail = clean_floppy();
  zero_tail.resize(1600 * 512, 0);
  ByteVec data_tail = zero_tail;
  data_tail[1500 * 512 + 7] = 0x55;
  const std::string strict =
      "the boot sector's BPB disagrees with the image; the filesystem was mounted leniently, so its sector counts "
      "are the image's, not the boot sector's";
  const struct {
    const char* what;
    ByteVec image;
    std::vector<std::string> warnings;
  } cases[] = {
      {"empty tail", zero_tail,
       {strict, "the boot sector declares 1440 sectors but the image holds 1600 (the tail is empty)"}},
      {"data in the tail", data_tail,
       {strict, "81920 byte(s) beyond the boot sector's filesystem hold data (extra tracks or hidden data)"}},
  };
  for (const auto& c : cases) {
    const DiskReport r = image_report(c.image);
    EXPECT_EQ(kind_of(r), "fat12") << c.what;
    EXPECT_EQ(r.warnings, c.warnings) << c.what;
  }
}

TEST(BuildImageReport, DefectsThenContainerMarksInOrder) {
  ByteVec st = clean_floppy();
  testing::set_fat_entry(st, 0, 700, 0xFFF);  // lost, and only in the first copy
  const DiskReport r = image_report(st);
  EXPECT_EQ(kind_of(r), "fat12");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"the FAT copies differ",
                                                   "1 cluster(s) allocated but reachable from no directory"}));
  EXPECT_EQ(report_volume_defects(r).size(), 2u);
  EXPECT_FALSE(report_volume_clean(r));
}

// A track of `n` sectors, `flags` on the sectors listed.
testing::Track stx_track(std::uint8_t track, std::uint8_t n, std::vector<std::uint8_t> crc_ids = {}) {
  testing::Track t{track, 0, {}};
  for (std::uint8_t s = 1; s <= n; ++s) {
    const bool crc = std::find(crc_ids.begin(), crc_ids.end(), s) != crc_ids.end();
    t.sectors.push_back({s, 0, crc ? testing::kCrc : std::uint8_t{0}});
  }
  return t;
}

TEST(BuildImageReport, StxProtectionMarksAndDroppedSectors) {
  std::vector<testing::Track> tracks;
  for (std::uint8_t t = 0; t < 40; ++t) tracks.push_back(stx_track(t, 9));
  tracks[2] = stx_track(2, 9, {4, 7});
  tracks[5] = stx_track(5, 9, {1});
  tracks[6] = stx_track(6, 11);  // two sectors beyond the nine the others hold
  const ByteVec container = testing::stx(tracks);
  const DiskReport r = image_report(container);
  ASSERT_TRUE(r.container_facts);
  ASSERT_TRUE(std::holds_alternative<StxWrapperStats>(*r.container_facts));
  ASSERT_GE(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[r.warnings.size() - 2], "STX carries 3 CRC-error sector(s), the first at CHS 2/0/4");
  EXPECT_EQ(r.warnings.back(),
            "STX flat CHS decoder dropped 2 sector(s) exceeding geometry (9/track), first at CHS 6/0/10");
  // No FAT on it: the boot facts stay, as the image opened.
  EXPECT_EQ(kind_of(r), "raw");
  EXPECT_EQ(r.warnings.front().rfind("not a disk volume: ", 0), 0u) << r.warnings.front();
  EXPECT_TRUE(r.boot);
}

TEST(BuildRawVolumeReport, BootFactsOnlyForAVolumeOrAnExecutableSector) {
  ByteVec game(737280, 0);
  game[0] = 0x60;
  ByteVec executable = game;
  testing::set_boot_sum(executable, 0x1234);

  const DiskReport plain = build_raw_volume_report(game);
  EXPECT_EQ(kind_of(plain), "raw");
  EXPECT_FALSE(plain.boot);
  EXPECT_EQ(plain.warnings,
            (std::vector<std::string>{
                "not a disk volume: the boot sector has no BIOS parameter block (bytes_per_sector is 0)"}));
  EXPECT_FALSE(plain.container);
  EXPECT_FALSE(plain.container_facts);

  const DiskReport runs = build_raw_volume_report(executable);
  ASSERT_TRUE(runs.boot);
  EXPECT_TRUE(runs.boot->executable);

  EXPECT_TRUE(image_report(game).boot);  // an opened image keeps them always

  const DiskReport volume = build_raw_volume_report(clean_floppy());
  EXPECT_EQ(kind_of(volume), "fat12");
  EXPECT_TRUE(volume.boot);
  EXPECT_TRUE(volume.volume);
  EXPECT_FALSE(volume.geometry);
}

TEST(BuildUndecodableReport, DamagedMsaKeepsWhatTheWrapperShows) {
  // A header for 80 tracks, one literal track record, then nothing.
  ByteVec msa{0x0E, 0x0F, 0, 9, 0, 0, 0, 0, 0, 79, 0x12, 0x00};
  msa.resize(msa.size() + 9 * 512, 0xAB);
  msa.push_back(0x12);  // half a length word
  const auto opened = open_disk_image(msa);
  ASSERT_FALSE(opened);
  ASSERT_TRUE(opened.error().is<DiskError::MsaCorrupt>());
  const DiskReport r = build_undecodable_report(msa, opened.error());
  EXPECT_EQ(r.container, DiskImageKind::Msa);
  EXPECT_EQ(r.container_bytes, msa.size());
  ASSERT_TRUE(r.container_facts);
  const auto* facts = std::get_if<MsaWrapperStats>(&*r.container_facts);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->tracks, 1u);
  EXPECT_EQ(facts->literal, 1u);
  EXPECT_EQ(describe_raw(r.format), "MSA image corrupt or truncated");
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{"the container cannot be decoded: MSA image corrupt or truncated"}));
  EXPECT_FALSE(r.geometry);
  EXPECT_FALSE(r.boot);
  EXPECT_FALSE(r.volume);
}

TEST(ReadBootInfo, TextsOnlyWhenForcedOrExecutable) {
  ByteVec sector(512, 0);
  const std::string oem = "OEMTEXT ";
  std::copy(oem.begin(), oem.end(), sector.begin() + 3);
  sector[21] = 0xF8;
  sector[39] = 0xEF;
  sector[40] = 0xCD;
  sector[41] = 0xAB;
  const std::string label = "MY DISK    ";
  std::copy(label.begin(), label.end(), sector.begin() + 43);

  EXPECT_FALSE(read_boot_info(ByteVec(511, 0), true));
  const auto quiet = read_boot_info(sector, false);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->media, 0xF8);
  EXPECT_FALSE(quiet->oem || quiet->serial || quiet->label);
  const auto forced = read_boot_info(sector, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->oem, "OEMTEXT");
  EXPECT_EQ(forced->serial, 0x00ABCDEFu);
  EXPECT_EQ(forced->label, "MY DISK");
  testing::set_boot_sum(sector, 0x1234);
  const auto runs = read_boot_info(sector, false);
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->executable);
  EXPECT_EQ(runs->checksum, 0x1234);
  EXPECT_EQ(runs->label, "MY DISK");
}

TEST(FindExecutables, PlainLiveFilesByTheirFirstBytes) {
  const ByteVec prg{0x60, 0x1A, 0, 0, 0, 0};
  const ByteVec elf{0x7F, 'E', 'L', 'F', 1, 2};
  ByteVec image = testing::floppy_720k({
      file_node("A.PRG", prg),
      file_node("B.O", elf),
      file_node("SHORT.ELF", {0x7F, 'E', 'L'}),
      file_node("ONE.PRG", {0x60}),
      file_node("TEXT.TXT", {'h', 'i'}),
      dir_node("AUTO", {file_node("X.PRG", prg)}),
      file_node("GONE.PRG", prg),
  });
  const auto before = mount_volume(image);
  ASSERT_TRUE(before);
  // Delete GONE.PRG: its slot stays in the listing, as a deleted row.
  const auto g = vq::fat12::standard_720k_geometry();
  for (const Fat12FileRecord& row : before->files) {
    // The slack after the one byte of ONE.PRG reads as the program magic;
    // slack is not the file's.
    if (row.name == "ONE.PRG") {
      image[(vq::fat12::first_data_sector(g) + (row.start_cluster - 2u) * g.sectors_per_cluster) * 512u + 1] = 0x1A;
    }
    if (row.name != "GONE.PRG") continue;
    const std::size_t root = (g.reserved_sectors + std::size_t{g.fat_count} * g.sectors_per_fat) * 512;
    for (std::size_t slot = root; slot < root + g.root_entries * 32u; slot += 32) {
      if (std::equal(slot + image.begin(), slot + image.begin() + 4, "GONE")) image[slot] = 0xE5;
    }
  }
  const auto volume = mount_volume(image);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->executables, (std::vector<ExecutableHit>{{"A.PRG", "GEMDOS"}, {"B.O", "ELF"},
                                                              {"AUTO/X.PRG", "GEMDOS"}}));
  EXPECT_EQ(find_executables(ByteVec(100, 0), volume->files), std::vector<ExecutableHit>{});
}

TEST(VolumeWarnings, TailAndRootDirectoryLines) {
  Fat12Stats full;
  full.root_slots_capacity = 112;
  full.root_slots_used = 112;
  Fat12Stats none;  // 0 of 0 slots
  Fat12Stats short_image;
  short_image.missing_bytes = 1024;
  short_image.bpb_sector_mismatch = true;
  short_image.bpb_declared_sectors = 1440;
  short_image.image_sectors = 1438;
  Fat12Stats undeclared;
  undeclared.bpb_sector_mismatch = true;
  undeclared.image_sectors = 20;
  const struct {
    const char* what;
    Fat12Stats stats;
    std::vector<std::string> warnings;
  } cases[] = {
      {"full root", full, {"the fixed root directory is full"}},
      {"no root slots", none, {}},
      {"short image",
       short_image,
       {"the image stops 1024 byte(s) short of the filesystem the boot sector declares",
        "the boot sector declares 1440 sectors but the image holds 1438 (the tail is empty)"}},
      {"no declared count", undeclared, {"the boot sector declares 0 sectors but the image holds 20 (the tail is empty)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_warnings(c.stats), c.warnings) << c.what;
}

Fat12FileRecord dated(std::uint16_t date, bool deleted = false, std::uint8_t attributes = 0) {
  Fat12FileRecord row;
  row.date = date;
  row.deleted = deleted;
  row.attributes = attributes;
  return row;
}

constexpr std::uint16_t dos_date(unsigned year, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

TEST(DirectoryDateSpan, ValidDatesOfLiveEntries) {
  const struct {
    const char* what;
    std::vector<Fat12FileRecord> rows;
    std::string text;
  } cases[] = {
      {"no date and an invalid one", {dated(0), dated(dos_date(1991, 2, 29))}, "(none recorded)"},
      {"leap day and year ends",
       {dated(dos_date(1992, 2, 29)), dated(dos_date(1991, 12, 31)), dated(dos_date(1993, 1, 1))},
       "1991-12-31 .. 1993-01-01  (from directory write stamps)"},
      {"deleted rows and labels do not count",
       {dated(dos_date(1990, 5, 6)), dated(dos_date(1980, 1, 1), true),
        dated(dos_date(2000, 1, 1), false, vq::fat12::kAttrVolumeLabel)},
       "1990-05-06 .. 1990-05-06  (from directory write stamps)"},
      {"nothing", {}, "(none recorded)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date_span(directory_date_span(c.rows)), c.text) << c.what;
  const auto span = directory_date_span({dated(0), dated(dos_date(1990, 5, 6)), dated(1, true)});
  ASSERT_TRUE(span);
  EXPECT_EQ(span->dated, 1u);
  EXPECT_EQ(span->eligible, 2u);
}

TEST(ReportRowText, AttributesAndAlignedRows) {
  const struct {
    std::uint8_t attributes;
    const char* letters;
  } cases[] = {{0x21, "RA"}, {0x00, "-"}, {0x3F, "RHSADV"}, {0x10, "D"}, {0xC0, "-"}};
  for (const auto& c : cases) EXPECT_EQ(attribute_letters(c.attributes), c.letters) << int{c.attributes};

  std::string out;
  push_labelled_text(out, "cluster size", "1,024 bytes");
  push_labelled_line(out, "trust", std::string("clean"));
  push_count_row(out, "used", std::uint16_t{1234}, std::uint64_t{1263616});
  push_count_row(out, "lost", std::uint16_t{0}, std::nullopt);
  push_count_row(out, "filesystem overhead", std::nullopt, std::uint64_t{7168});
  EXPECT_EQ(out,
            "cluster size          1,024 bytes\n"
            "trust                 clean\n"
            "used                         1,234     1,263,616\n"
            "lost                             0             —\n"
            "filesystem overhead              —         7,168\n");

  EXPECT_EQ(definition_origin_text("labels.txt", 12), "labels.txt:12");
  EXPECT_EQ(definition_origin_text("--label", 0), "--label");
  EXPECT_TRUE(is_number_text("$1F"));
  EXPECT_TRUE(is_number_text("42"));
  EXPECT_FALSE(is_number_text("main"));
}

}  // namespace
}  // namespace zuviz::disk
