// The disk inspect view as text and as its JSON record, and the boot-sector
// report, on reports built from hand-made floppies.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "disk/boot_sector.hpp"
#include "disk/image.hpp"
#include "disk/report_builders.hpp"
#include "disk/report_json.hpp"
#include "disk/report_text.hpp"
#include "disk_fixtures.hpp"

namespace zuviz::disk {
namespace {

using nlohmann::json;
using testing::ByteVec;
using testing::dir_node;
using testing::file_node;

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Uses EXPECT because ASSERT returns without a value and can't stand in a function that returns a
// report. On failure the caller gets an empty DiskReport and goes on.
DiskReport report_of(const ByteVec& container) {
  const auto image = open_disk_image(container);
  EXPECT_TRUE(image) << image.error().message();
  return image ? build_image_report(*image, container) : DiskReport{};
}

ByteVec empty_floppy() { return testing::floppy_720k({}); }

// Marks cluster 600 as the end of a chain although no directory entry leads to it, which makes
// exactly one lost cluster. Both FAT copies get the entry, so they still match and the lost
// cluster is the only defect.
ByteVec lost_cluster_floppy() {
  ByteVec st = testing::floppy_720k({file_node("A.TXT", ByteVec(10, 'a'))});
  testing::set_fat_entry(st, 0, 600, 0xFFF);
  testing::set_fat_entry(st, 1, 600, 0xFFF);
  return st;
}

TEST(RenderDiskReport, ContainerLines) {
  // With all bytes zero, the sector size in the boot sector is 0, so there is no parameter block
  // and the format is raw data.
  DiskReport raw = build_raw_volume_report(ByteVec(1000, 0));
  raw.geometry = DiskGeometry{0, 2, 1, 1};  // a geometry never brings the size line without a container
  const std::string raw_text = render_disk_report(raw);
  EXPECT_TRUE(has(raw_text, "container             none (not a floppy container)\n")) << raw_text;
  EXPECT_FALSE(has(raw_text, "container size")) << raw_text;
  EXPECT_TRUE(has(raw_text, "format                raw data — the boot sector has no BIOS parameter block")) << raw_text;

  const std::string st_text = render_disk_report(report_of(empty_floppy()));
  EXPECT_TRUE(has(st_text, "container             ST\n")) << st_text;
  EXPECT_FALSE(has(st_text, "container size")) << st_text;
  // The numbers follow from each other: 80 tracks × 2 sides × 9 sectors are 1,440 sectors, and at
  // 512 bytes each they make 737,280 bytes.
  EXPECT_TRUE(has(st_text, "geometry              80 tracks (0-79), 2 sides, 9 sectors/track\n"
                           "image size            737,280 bytes\n"
                           "sectors               1,440\n"
                           "format                TOS/FAT12 volume\n"))
      << st_text;

  // No MSA file is decoded here. The fields of an ST report are overwritten by hand, which is
  // enough to reach the lines that depend on the container and on the window.
  DiskReport msa = report_of(empty_floppy());
  msa.container = DiskImageKind::Msa;
  msa.container_bytes = 12345;
  msa.selection = ChsRange{{0, 0, 1}, {1, 1, 9}};
  msa.selection_is_explicit = true;
  const std::string msa_text = render_disk_report(msa);
  EXPECT_TRUE(has(msa_text, "container size        12,345 bytes\n")) << msa_text;
  EXPECT_TRUE(has(msa_text, "window                0/0/1 .. 1/1/9 (--disk) — the report describes the whole image\n"))
      << msa_text;
}

// One defect is enough to keep the text from listing files, dates and the figures that rest on
// file sizes. The JSON record of the same floppy does carry the file, as
// DamagedVolumeStillListsItsFiles checks.
TEST(RenderDiskReport, DamagedVolumeIsNotListed) {
  const std::string text = render_disk_report(report_of(lost_cluster_floppy()));
  EXPECT_FALSE(has(text, "file dates")) << text;
  EXPECT_TRUE(has(text, "trust                 damaged — 1 defect(s), see warnings\n")) << text;
  EXPECT_FALSE(has(text, "claimed by sizes")) << text;
  EXPECT_FALSE(has(text, "slack")) << text;
  // The heading and the reason are matched as one string, so no file row can stand between them.
  EXPECT_TRUE(has(text, "\n=== Files  (not listed) ===\n"
                        "reason                the FAT's directory is not a verified file list (see warnings)\n"))
      << text;
  EXPECT_TRUE(has(text, "\n=== Warnings ===\n  · 1 cluster(s) allocated but reachable from no directory\n")) << text;
}

TEST(RenderDiskReport, CleanVolumeWithoutFiles) {
  const std::string text = render_disk_report(report_of(empty_floppy()));
  // Heading, column titles and legend are matched as one block, which proves that an empty volume
  // prints no rows.
  const std::string files =
      "\n=== Files  (0 file(s), 0 folder(s), 0 deleted) ===\n"
      "path                                              size  date        attr    notes\n"
      "attr                  R read-only  H hidden  S system  A archive  D directory  V volume label\n";
  EXPECT_TRUE(has(text, files)) << text;
  EXPECT_FALSE(has(text, "extract")) << text;
  EXPECT_FALSE(has(text, "=== Warnings ===")) << text;
  EXPECT_TRUE(has(text, "file dates            (none recorded)\n")) << text;
  // The byte column adds up to the image: 713 free clusters of 1,024 bytes are 730,112, and with
  // 7,168 bytes of overhead that makes 737,280. Counts without a byte figure show a dash instead
  // of 0.
  EXPECT_TRUE(has(text, "\n=== Allocation  (100.0% of clusters free) ===\n"
                        "allocation                clusters         bytes\n"
                        "used                             0             0\n"
                        "free                           713       730,112\n"
                        "bad                              0             0\n"
                        "lost                             0             —\n"
                        "cross-linked                     0             —\n"
                        "filesystem overhead              —         7,168\n"
                        "claimed by sizes                 —             0\n"
                        "slack                            —             0\n"))
      << text;
}

TEST(RenderDiskReport, FileRows) {
  // The bytes 0x60 0x1A are the magic number of a GEMDOS program and earn A.PRG its note.
  // LONGNAME.TXT lies in a folder to show the indent.
  ByteVec st = testing::floppy_720k(
      {file_node("A.PRG", {0x60, 0x1A, 0, 0}), dir_node("SUB", {file_node("LONGNAME.TXT", ByteVec(12345, 'x'))}),
       file_node("GONE.TXT", {'g'})},
      "MYLABEL");
  // Delete GONE.TXT as GEMDOS does (slot marked, cluster freed) and put a
  // control character into the label.
  const auto g = vq::fat12::standard_720k_geometry();
  // The root directory starts after the reserved sectors and all FAT copies. The cast makes the
  // sum std::size_t.
  const std::size_t root = (g.reserved_sectors + std::size_t{g.fat_count} * g.sectors_per_fat) * 512;
  // Directory slots are 32 bytes long. Only the root is walked, so the entries inside SUB stay as
  // they were written.
  for (std::size_t slot = root; slot < root + g.root_entries * 32u; slot += 32) {
    if (std::equal(st.begin() + slot, st.begin() + slot + 4, "GONE")) {
      // Bytes 26 and 27 of a slot hold the first cluster, low byte first: 0x05 0x00 is cluster 5.
      // The file is one byte long, so clearing this single FAT entry frees its whole chain.
      const auto cluster = static_cast<std::uint16_t>(st[slot + 26] | (st[slot + 27] << 8));
      testing::set_fat_entry(st, 0, cluster, 0);
      // The second copy has to change as well, or the two FATs would differ and the volume would
      // have a defect.
      testing::set_fat_entry(st, 1, cluster, 0);
      // 0xE5 replaces the first letter of the name, so the G is lost and the report can only show
      // ?ONE.TXT.
      st[slot] = 0xE5;
    }
    // Byte 11 is the attribute byte. Offset 2 is the third letter of the label, so the L of
    // MYLABEL becomes a control character and prints as a question mark.
    if (st[slot + 11] == vq::fat12::kAttrVolumeLabel) st[slot + 2] = 0x01;
  }
  const DiskReport report = report_of(st);
  ASSERT_TRUE(report.volume);
  const std::string text = render_disk_report(report);
  const auto row_of = [&text](std::string_view start) {
    const std::size_t at = text.find(start);
    return at == std::string::npos ? std::string("<none>") : text.substr(at, text.find('\n', at) - at);
  };
  // The writer stamps 1980-01-01 on every entry.
  EXPECT_EQ(row_of("A.PRG"),
            "A.PRG                                                4  1980-01-01  A         executable (GEMDOS)");
  // A folder shows a slash after its name and an empty size column, not 0.
  EXPECT_EQ(row_of("SUB/"), "SUB/                                                    1980-01-01  D       ");
  // Indented under its folder; a row without notes ends in two blanks.
  EXPECT_EQ(row_of("  LONGNAME.TXT"), "  LONGNAME.TXT                                  12,345  1980-01-01  A       ");
  // The size still comes from the deleted entry, which keeps everything but the first letter of
  // its name.
  EXPECT_EQ(row_of("?ONE.TXT"), "?ONE.TXT                                             1  1980-01-01  A         deleted");
  EXPECT_TRUE(has(text, "extract               zu-viz --container <image> <path> disassembles one of these in place\n"))
      << text;
  EXPECT_TRUE(has(text, "label                 \"MY?ABEL\"  (from the root-directory volume-label entry)\n")) << text;
}

TEST(RenderDiskReport, PartitionsAndMembers) {
  // The raw report only serves as a carrier. Format, sniffed type and members are set by hand, so
  // no hard disk image or archive is needed.
  DiskReport report = build_raw_volume_report(ByteVec(600, 0));
  PartitionedFormat table;
  // The values are the id, index, start sector, sector count and flag. Flag 0x01 prints as present
  // and 0x00 as absent.
  table.partitions[0] = {"GEM", 0, 2, 40000, 0x01};
  table.partitions[1] = {"BGM", 1, 40002, 1234567, 0x00};
  table.partitions[2] = {"\x1B[H", 2, 0, 0, 0};  // a terminal escape must not reach the terminal
  table.partitions[3] = {"XGM", 3, 0, 0, 0};
  report.format = table;
  report.sniffed = "ZIP container";
  // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
  // the D of D.PRG would become part of it.
  report.container_members = ContainerMembers{ContainerKind::Zip, 2, {{"GAME/", true}, {"GAME/R\xC3\xA9" "D.PRG", false}}};
  const std::string text = render_disk_report(report);
  EXPECT_TRUE(has(text, "sniffed as            ZIP container\n")) << text;
  EXPECT_TRUE(has(text, "format                partitioned hard disk (AHDI root sector)\n")) << text;
  EXPECT_TRUE(has(text, "\n=== Partitions ===\n"
                        "index     state     id   start     sectors\n"
                        "0         present   GEM  2         40,000\n"
                        "1         absent    BGM  40002     1,234,567\n"
                        "2         absent    ?[H  0         0\n"))
      << text;
  EXPECT_TRUE(has(text, "\n=== Members  (2 in a ZIP archive) ===\n"
                        "path                                            kind\n"
                        "GAME/                                           dir\n"
                        "GAME/R\xC3\xA9" "D.PRG                                    file\n"))
      << text;

  const json record = disk_report_json(report);
  // The record carries plain numbers where the text groups digits: 1234567 here, 1,234,567 in the
  // table.
  EXPECT_EQ(record["format"]["partitions"][1], (json{{"exists", false},
                                                     {"flag", 0},
                                                     {"id", "BGM"},
                                                     {"index", 1},
                                                     {"sector_count", 1234567},
                                                     {"start_sector", 40002}}));
  EXPECT_EQ(record["format"]["label"], "partitioned hard disk");
  // Names as stored: the writer escapes what needs it.
  EXPECT_EQ(record["container_members"], (json{{"entries", 2},
                                                {"kind", "ZIP"},
                                                {"members", {{{"is_dir", true}, {"name", "GAME/"}},
                                                             {{"is_dir", false}, {"name", "GAME/R\xC3\xA9" "D.PRG"}}}}}));
  EXPECT_EQ(record["sniffed"], "ZIP container");
}

TEST(RenderDiskReport, NoClustersGiveZeroPercent) {
  DiskReport report = report_of(empty_floppy());
  ASSERT_TRUE(report.volume);
  // The share of free clusters is a division by this total, so zero needs its own answer: 0.0%,
  // not a NaN in the heading.
  report.volume->stats.total_clusters = 0;
  report.volume->stats.free_clusters = 0;
  EXPECT_TRUE(has(render_disk_report(report), "=== Allocation  (0.0% of clusters free) ===\n"));
}

TEST(RenderDiskReport, StxWrapperLines) {
  DiskReport report = build_raw_volume_report(ByteVec(600, 0));
  StxWrapperStats stx;
  stx.track_records = 160;
  stx.sectors = 1440;
  // Each call replaces the wrapper facts in the shared report and renders it anew. If the heading
  // were missing, substr would throw and the test would fail.
  const auto with = [&report](const StxWrapperStats& s) {
    report.container_facts = s;
    const std::string text = render_disk_report(report);
    return text.substr(text.find("=== Wrapper ==="));
  };
  // Cutting at the warnings heading leaves just the wrapper section. Comparing it whole also
  // proves that lines for unformatted tracks and CRC errors are absent while their counts are
  // zero.
  EXPECT_EQ(with(stx).substr(0, with(stx).find("\n=== Warnings")),
            "=== Wrapper ===\n"
            "kind                  STX (Pasti)\n"
            "track records         160\n"
            "sectors               1,440\n"
            "fuzzy tracks          0\n"
            "sectors w/o data      0\n"
            "non-512-byte sectors  0\n");
  // The sectors are given as a list, but the text prints only how many there are, so two entries
  // give 2.
  stx.crc_error_sectors = {{1, 0, 2}, {3, 1, 4}};
  stx.unformatted_tracks = 2;
  // Matching the neighbouring line as well fixes the place of the new line, directly after the
  // track records.
  EXPECT_TRUE(has(with(stx), "track records         160\nunformatted tracks    2\n"));
  EXPECT_TRUE(has(with(stx), "non-512-byte sectors  0\nCRC error sectors     2\n"));
}

TEST(DiskReportJson, Members) {
  const json raw = disk_report_json(build_raw_volume_report(ByteVec(1000, 0)));
  // Parts that a raw volume lacks appear as null members, so a reader of the record can rely on
  // the keys being there.
  EXPECT_TRUE(raw["container"].is_null());
  EXPECT_TRUE(raw["geometry"].is_null());
  EXPECT_TRUE(raw["container_facts"].is_null());
  EXPECT_TRUE(raw["volume"].is_null());
  EXPECT_TRUE(raw["selection"].is_null());
  // The whole object is compared, so an extra member would fail as well. The outer parentheses
  // protect the commas from the macro.
  EXPECT_EQ(raw["format"],
            (json{{"kind", "raw"},
                  {"label", "raw data"},
                  {"reason", "the boot sector has no BIOS parameter block (bytes_per_sector is 0)"}}));
  EXPECT_EQ(raw["kind"], "DiskReport");
  EXPECT_EQ(raw["schema"], 1);

  const json st = disk_report_json(report_of(empty_floppy()));
  EXPECT_EQ(st["container_facts"], (json{{"kind", "st"}}));
  // Both track ends are inclusive: 0 to 79 gives a track_count of 80.
  EXPECT_EQ(st["geometry"], (json{{"end_track", 79},
                                  {"image_bytes", 737280},
                                  {"sides", 2},
                                  {"spt", 9},
                                  {"start_track", 0},
                                  {"track_count", 80}}));
  EXPECT_EQ(st["volume"]["files_listed"], true);
  EXPECT_EQ(st["volume"]["geometry"]["total_clusters"], 713);

  // The top-level keys in byte order: "container" before "container_bytes".
  std::vector<std::string> keys;
  // The complete list is compared, so adding, renaming or dropping a top-level member fails here
  // and has to be done on purpose.
  for (const auto& [key, value] : st.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"boot", "container", "container_bytes", "container_facts",
                                            "container_members", "format", "geometry", "kind", "schema", "selection",
                                            "selection_is_explicit", "sniffed", "volume", "warnings"}));
  // The closing quote is part of the search text. Without it, "container" would also match the
  // start of the longer key.
  EXPECT_LT(st.dump().find("\"container\""), st.dump().find("\"container_bytes\""));
}

TEST(DiskReportJson, StxCopyProtection) {
  DiskReport report = build_raw_volume_report(ByteVec(600, 0));
  StxWrapperStats stx;
  // Unformatted tracks alone don't count as copy protection, so the flag must stay false for this
  // report.
  stx.unformatted_tracks = 2;
  stx.track_records = 160;
  report.container_facts = stx;
  EXPECT_EQ(disk_report_json(report)["container_facts"]["has_copy_protection"], false);
  stx.fuzzy_tracks = 1;
  // The facts are assigned again after each change to stx, so that the record is built from the
  // new values.
  report.container_facts = stx;
  EXPECT_EQ(disk_report_json(report)["container_facts"]["has_copy_protection"], true);
  // The reset clears the fuzzy track, so the out-of-range sector has to raise the flag by itself.
  stx = {};
  stx.out_of_range_sectors = {{2, 1, 12}};
  report.container_facts = stx;
  const json facts = disk_report_json(report)["container_facts"];
  EXPECT_EQ(facts["has_copy_protection"], true);
  // The three values are track, side and sector in that order, so {2, 1, 12} is sector 12 on side
  // 1 of track 2.
  EXPECT_EQ(facts["out_of_range_sectors"], (json::array({{{"sector", 12}, {"side", 1}, {"track", 2}}})));
}

TEST(DiskReportJson, BootHexTexts) {
  DiskReport report = build_raw_volume_report(ByteVec(600, 0));
  // The leading zeros of the serial test its padding: 0x00ABCDEF has to come out as 00ABCDEF,
  // eight digits without a prefix, while the checksum text has one. The absent OEM name becomes
  // null.
  report.boot = BootInfo{0x1234, true, std::nullopt, 0x00ABCDEF, 0xF9, std::string("LABEL")};
  const json boot = disk_report_json(report)["boot"];
  EXPECT_EQ(boot, (json{{"checksum", 0x1234},
                        {"checksum_hex", "0x1234"},
                        {"executable", true},
                        {"label", "LABEL"},
                        {"media_descriptor", 0xF9},
                        {"media_label", "nominal 720 KB double-sided 3.5-inch"},
                        {"oem", nullptr},
                        {"serial", 0x00ABCDEF},
                        {"serial_hex", "00ABCDEF"}}));
}

TEST(DiskReportJson, DamagedVolumeStillListsItsFiles) {
  const json volume = disk_report_json(report_of(lost_cluster_floppy()))["volume"];
  // files_listed is what tells a reader that the files array, though filled, is not a verified
  // list.
  EXPECT_EQ(volume["files_listed"], false);
  EXPECT_EQ(volume["trust"],
            (json{{"clean", false}, {"defects", {"1 cluster(s) allocated but reachable from no directory"}}}));
  // No date range is given for a damaged volume, just as the text report leaves out its line of
  // file dates.
  EXPECT_TRUE(volume["file_dates"].is_null());
  ASSERT_EQ(volume["files"].size(), 1u);
  EXPECT_EQ(volume["files"][0]["name"], "A.TXT");
  EXPECT_TRUE(volume["files"][0]["executable"].is_null());
  EXPECT_EQ(volume["usage"]["lost_clusters"], 1);
  // The lost cluster was entered in both FAT copies, so they agree and the defect is not a
  // mismatch between them.
  EXPECT_EQ(volume["usage"]["fat_copies_match"], true);
}

TEST(BootSectorReport, ExtractAndShow) {
  // 300 bytes are less than one 512-byte sector, so the extraction fails with a typed error whose
  // message names both sizes.
  const auto short_file = extract_boot_sector(ByteVec(300, 0));
  ASSERT_FALSE(short_file);
  ASSERT_TRUE(short_file.error().is<DiskError::TooShort>());
  EXPECT_EQ(short_file.error().message(), "disk image too short: 300 bytes (need ≥ 512)");

  ByteVec st = empty_floppy();
  // Brings the sum of the sector to the value that marks it as executable.
  testing::set_boot_sum(st, 0x1234);
  const auto boot = extract_boot_sector(st);
  ASSERT_TRUE(boot) << boot.error().message();
  EXPECT_EQ(boot->size, 512u);
  EXPECT_TRUE(boot->executable);
  const std::string text = render_boot_sector_report(*boot, std::nullopt);
  // The comparison stops before the strings line, whose count depends on the bytes of the fixture
  // and is checked in StringsOfTheSector.
  EXPECT_EQ(text.substr(0, text.find("strings:")),
            "=== Boot sector ===\n"
            "disk:         ST\n"
            "size:           512 bytes\n"
            "org:          0x00000000\n"
            "checksum:     0x1234\n"
            "executable:   yes (checksum $1234)\n");
  // Without string options the record has no strings member at all, which the comparison of the
  // whole object proves.
  const auto record = boot_sector_json(*boot, std::nullopt);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (json{{"checksum", 0x1234},
                           {"disk", "ST"},
                           {"executable", true},
                           {"kind", "BootSector"},
                           {"org", 0},
                           {"schema", 1},
                           {"size", 512}}));
  // Byte 3 is the low byte of the second big-endian word, so flipping its lowest bit moves the sum
  // by one, away from 0x1234. The parameter block starts later and stays intact.
  st[3] ^= 1;
  const auto plain = extract_boot_sector(st);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->executable);
  EXPECT_TRUE(has(render_boot_sector_report(*plain, std::nullopt), "executable:   no\n"));
}

// The strings of a boot sector: the count line by default settings, the
// rows in the record when the strings view asks for them, addresses and file
// offsets both counting from the sector's first byte.
TEST(BootSectorReport, StringsOfTheSector) {
  ByteVec st = empty_floppy();
  const std::string message = "Please insert the game disk";
  // Offset 0x80 lies behind the parameter block, so the floppy still reads as the same volume. The
  // text is 27 bytes long and ends before 0x9B.
  std::copy(message.begin(), message.end(), st.begin() + 0x80);
  // The zero byte at 0x9B ends the string, which is why its terminator is expected to be Nul.
  st[0x80 + message.size()] = 0;
  const auto boot = extract_boot_sector(st);
  ASSERT_TRUE(boot);
  const auto rows = boot_sector_strings(*boot, StringsOptions{});
  ASSERT_TRUE(rows);
  std::vector<std::string> texts;
  for (const StringCandidate& r : *rows) texts.push_back(r.text);
  // back() needs at least one row, so an empty result has to stop the test here.
  ASSERT_FALSE(texts.empty());
  // Other bytes of the sector may also pass as strings, so the test looks at the last row and does
  // not assume that it is the only one.
  EXPECT_EQ(texts.back(), message);
  EXPECT_EQ(rows->back().addr, 0x80u);
  EXPECT_EQ(rows->back().file_off, 0x80u);
  EXPECT_EQ(rows->back().term, StringTerm::Nul);
  // The expected count is taken from the rows themselves, so the line stays right if the fixture
  // yields more strings.
  EXPECT_TRUE(has(render_boot_sector_report(*boot, std::nullopt),
                  fmt::format("strings:      {:>6}  (pass --inspect strings for the table)\n", rows->size())));
  // With the strings view the report ends with an empty line and the table.
  const std::string with_table = render_boot_sector_report(*boot, StringsOptions{});
  EXPECT_TRUE(has(with_table, "executable:   no\n\n=== Strings  (")) << with_table;
  // The text column is 36 wide, so the 27 characters are followed by 9 blanks. The subtraction is
  // unsigned, so a message longer than 36 characters would wrap around. ends_with also proves that
  // nothing follows the table.
  EXPECT_TRUE(with_table.ends_with(message + std::string(36 - message.size(), ' ') + "  0x00000080  TEXT         27  -\n"))
      << with_table;
  const auto record = boot_sector_json(*boot, StringsOptions{});
  ASSERT_TRUE(record);
  // The record and boot_sector_strings have to find the same strings when given the same options.
  ASSERT_EQ((*record)["strings"].size(), rows->size());
  EXPECT_EQ((*record)["strings"].back()["text"], message);
  // A plain range is every segment at once: the segment names the text, the
  // region goes by the data test that comes first.
  EXPECT_EQ((*record)["strings"].back()["segment"], "Text");
  EXPECT_EQ((*record)["strings"].back()["region"], "Data");
}

}  // namespace
}  // namespace zuviz::disk
