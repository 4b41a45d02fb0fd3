// Damaged containers as a run meets them: FAT12 files whose chains do not
// hold their size, directories that loop, trees deeper than the walk goes,
// LZH headers with a wrong checksum, and member names that hold terminal
// commands. Every case is named, none passes silently.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "container_fixtures.hpp"
#include "disk/containers.hpp"
#include "disk/volume.hpp"
#include "disk_fixtures.hpp"
#include "run_harness.hpp"
#include "vq/fat12/lib.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::disk {
namespace {

using ByteVec = std::vector<std::uint8_t>;
using vq::fat12::Fat12Node;

constexpr std::uint32_t kBadSize = 6000;

const vq::fat12::Fat12Geometry& damage_geometry() {
  static const vq::fat12::Fat12Geometry g = vq::fat12::standard_720k_geometry();
  return g;
}

std::size_t root_slot(unsigned index) {
  const auto& g = damage_geometry();
  return (std::size_t{g.reserved_sectors} + std::size_t{g.fat_count} * g.sectors_per_fat) * g.bytes_per_sector +
         32 * index;
}

void put_le16_at(ByteVec& image, std::size_t at, std::uint16_t v) {
  image[at] = static_cast<std::uint8_t>(v);
  image[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_le32_at(ByteVec& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A floppy whose first file BAD.PRG (6,000 bytes of NOPs, clusters 2 to 7)
// the cases damage, and an intact OK.TXT after it.
ByteVec damage_floppy() {
  ByteVec nops;
  for (std::uint32_t i = 0; i < kBadSize / 2; ++i) nops.insert(nops.end(), {0x4E, 0x71});
  return testing::floppy_720k({testing::file_node("BAD.PRG", nops), testing::file_node("OK.TXT", {'o', 'k'})});
}

std::uint16_t last_cluster() { return static_cast<std::uint16_t>(vq::fat12::cluster_count(damage_geometry()).first + 1); }

struct DamageCase {
  std::string name;
  std::function<void(ByteVec&)> damage;
  std::size_t bytes;
  std::string warning;  // empty: none
};

std::vector<DamageCase> damage_cases() {
  const std::string outside = fmt::format("outside the volume (clusters 2 to {})", last_cluster());
  return {
      {"intact", [](ByteVec&) {}, kBadSize, ""},
      {"chain ends early", [](ByteVec& img) { testing::set_fat_entry(img, 0, 2, 0xFFF); }, 1024,
       "BAD.PRG is damaged: its cluster chain ends after 1 cluster, short of its size field (6,000 bytes); "
       "extracted 1,024 of 6,000 bytes"},
      {"chain runs into a free cluster", [](ByteVec& img) { testing::set_fat_entry(img, 0, 3, 0); }, 2048,
       "BAD.PRG is damaged: its cluster chain ends after 2 clusters, short of its size field (6,000 bytes); "
       "extracted 2,048 of 6,000 bytes"},
      {"size past the volume", [](ByteVec& img) { put_le32_at(img, root_slot(0) + 28, 0xFFFFFFFF); }, 6144,
       "BAD.PRG is damaged: its size field (4,294,967,295 bytes) is more than the whole volume holds; its chain "
       "has 6 clusters; extracted 6,144 of 4,294,967,295 bytes"},
      {"start cluster outside", [](ByteVec& img) { put_le16_at(img, root_slot(0) + 26, 0xF00); }, 0,
       "BAD.PRG is damaged: its start cluster 3840 is " + outside + "; extracted 0 of 6,000 bytes"},
      {"link outside", [](ByteVec& img) { testing::set_fat_entry(img, 0, 3, 0xF00); }, 2048,
       "BAD.PRG is damaged: its cluster chain links to cluster 3840, " + outside +
           ", after 2 clusters; extracted 2,048 of 6,000 bytes"},
      {"loop", [](ByteVec& img) { testing::set_fat_entry(img, 0, 4, 2); }, 3072,
       "BAD.PRG is damaged: its cluster chain loops back to cluster 2 after 3 clusters; extracted 3,072 of "
       "6,000 bytes"},
  };
}

TEST(DiskDamage, DamagedChainsAreNamedWithTheBytesGiven) {
  for (const DamageCase& c : damage_cases()) {
    SCOPED_TRACE(c.name);
    ByteVec image = damage_floppy();
    ASSERT_FALSE(image.empty());
    c.damage(image);
    const auto member = open_container_member(image, "bad.prg");
    ASSERT_TRUE(member) << member.error().message();
    EXPECT_EQ(member->bytes.size(), c.bytes);
    EXPECT_EQ(member->warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // The other file is not touched by the damage and comes without one.
    const auto ok = open_container_member(image, "OK.TXT");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->bytes, (ByteVec{'o', 'k'}));
    EXPECT_TRUE(ok->warnings.empty());
  }
}

// The run prints the warning before it goes on with what was read.
TEST(DiskDamage, TheRunWarnsAndListsWhatWasRead) {
  cli::testing::RunHarness h;
  ByteVec image = damage_floppy();
  testing::set_fat_entry(image, 0, 2, 0xFFF);
  const std::string st = h.folder.write("t.st", std::string(image.begin(), image.end()));
  const std::string out = (h.folder.path() / "out.s").string();
  EXPECT_EQ(h.run({"-q", "--container", st, "BAD.PRG", "-o", out}), 0) << h.err();
  EXPECT_EQ(h.err(),
            "zu-viz: warning: BAD.PRG is damaged: its cluster chain ends after 1 cluster, short of its size field "
            "(6,000 bytes); extracted 1,024 of 6,000 bytes\n");
}

// A directory whose own chain comes back on itself, and one that names the
// directory it lies in, make the volume unsound; an intact one does not.
TEST(DiskDamage, DirectoryLoopsAreDefects) {
  const auto nested = [] {
    return testing::floppy_720k(
        {testing::dir_node("SUB", {testing::dir_node("INNER", {testing::file_node("F.TXT", {'f'})})})});
  };
  const auto& g = damage_geometry();
  const auto data_offset = [&](std::uint16_t cluster) {
    return (std::size_t{vq::fat12::first_data_sector(g)} + std::size_t{cluster - 2u} * g.sectors_per_cluster) *
           g.bytes_per_sector;
  };
  const struct {
    std::string name;
    std::function<void(ByteVec&)> damage;
    std::uint16_t loops;
  } cases[] = {
      {"intact", [](ByteVec&) {}, 0},
      {"chain of SUB loops",
       [](ByteVec& img) {
         const auto sub = vq::fat12::find_fat12_entry(img, "SUB");
         ASSERT_TRUE(sub);
         testing::set_fat_entry(img, 0, sub->start_cluster, sub->start_cluster);
       },
       1},
      {"INNER names SUB",
       [&](ByteVec& img) {
         const auto sub = vq::fat12::find_fat12_entry(img, "SUB");
         ASSERT_TRUE(sub);
         // INNER is the slot after "." and "..".
         put_le16_at(img, data_offset(sub->start_cluster) + 2 * 32 + 26, sub->start_cluster);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec image = nested();
    c.damage(image);
    const auto stats = vq::fat12::fat12_stats(image);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->directory_loops, c.loops);
    const std::vector<std::string> defects = volume_defects(*stats);
    const bool named = std::ranges::find(defects, fmt::format("{} directory(ies) whose chain or tree loops back on itself",
                                                              c.loops)) != defects.end();
    EXPECT_EQ(named, c.loops != 0);
  }
}

// The inspect report of a volume with a looping directory is not "clean".
TEST(DiskDamage, InspectDiskReportsALoopingDirectory) {
  ByteVec image = testing::floppy_720k({testing::dir_node("SUB", {testing::file_node("F.TXT", {'f'})})});
  const auto sub = vq::fat12::find_fat12_entry(image, "SUB");
  ASSERT_TRUE(sub);
  for (unsigned copy : {0u, 1u}) testing::set_fat_entry(image, copy, sub->start_cluster, sub->start_cluster);
  cli::testing::RunHarness h;
  const std::string st = h.folder.write("loop.st", std::string(image.begin(), image.end()));
  EXPECT_EQ(h.run({"-q", "--inspect", "disk", st}), 0) << h.err();
  const std::string all = h.out() + h.err();
  EXPECT_NE(all.find("1 directory(ies) whose chain or tree loops back on itself"), std::string::npos) << all;
  EXPECT_NE(h.out().find("damaged \u2014 1 defect(s), see warnings"), std::string::npos) << h.out();
  cli::testing::RunHarness js;
  ASSERT_EQ(js.run({"-q", "--json", "--inspect", "disk", st}), 0) << js.err();
  const auto usage = vq::testing::parse_json(js.out())["summaries"][0]["volume"]["usage"];
  EXPECT_EQ(usage["directory_loops"], 1) << usage.dump();
  EXPECT_EQ(usage["tree_cut"], false) << usage.dump();
}

// A tree deeper than the walk goes is listed as far as it goes, and the run
// says that the listing is incomplete; a shallow one says nothing.
TEST(DiskDamage, DeepTreesSayTheListingIsIncomplete) {
  const auto tree_of_depth = [](int depth) {
    Fat12Node node = testing::file_node("LEAF.TXT", {'x'});
    for (int level = depth; level > 0; --level) {
      node = testing::dir_node(fmt::format("D{}", level), {std::move(node)});
    }
    return testing::floppy_720k({std::move(node)});
  };
  for (const int depth : {3, 40}) {
    SCOPED_TRACE(depth);
    const ByteVec image = tree_of_depth(depth);
    ASSERT_FALSE(image.empty());
    const auto listing = read_container_listing(image);
    ASSERT_TRUE(listing) << listing.error().message();
    cli::testing::RunHarness h;
    const std::string st = h.folder.write("deep.st", std::string(image.begin(), image.end()));
    EXPECT_EQ(h.run({"-q", "--container", st}), 0) << h.err();
    const auto stats = vq::fat12::fat12_stats(image);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->tree_cut, depth >= 16);
    cli::testing::RunHarness inspect;
    EXPECT_EQ(inspect.run({"-q", "--inspect", "disk", st}), 0) << inspect.err();
    EXPECT_EQ((inspect.out() + inspect.err()).find("the tree goes deeper than 16 levels") != std::string::npos,
              depth >= 16)
        << inspect.out();
    cli::testing::RunHarness js;
    ASSERT_EQ(js.run({"-q", "--json", "--inspect", "disk", st}), 0) << js.err();
    EXPECT_EQ(vq::testing::parse_json(js.out())["summaries"][0]["volume"]["usage"]["tree_cut"], depth >= 16) << js.out();
    if (depth < 16) {
      EXPECT_FALSE(listing->truncation);
      EXPECT_EQ(listing->entries.size(), static_cast<std::size_t>(depth + 1));
      EXPECT_EQ(h.err(), "");
    } else {
      ASSERT_TRUE(listing->truncation);
      EXPECT_EQ(*listing->truncation, "directories deeper than 16 levels are not listed");
      EXPECT_EQ(listing->entries.size(), 16u);
      EXPECT_EQ(h.err(), "zu-viz: warning: " + st +
                             ": the listing is incomplete: directories deeper than 16 levels are not listed\n");
    }
  }
}

// An LZH archive whose first header fails its checksum is an LZH archive
// with a damaged header, not "no container".
TEST(DiskDamage, LzhHeaderChecksumMismatchIsNamed) {
  // A level-0 header of one stored member "A" holding "a".
  ByteVec h = {'-', 'l', 'h', '0', '-', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 1, 'A', 0, 0};
  std::uint8_t sum = 0;
  for (const std::uint8_t c : h) sum = static_cast<std::uint8_t>(sum + c);
  ByteVec archive = {static_cast<std::uint8_t>(h.size()), static_cast<std::uint8_t>(sum + 1)};
  archive.insert(archive.end(), h.begin(), h.end());
  archive.insert(archive.end(), {'a', 0});
  EXPECT_EQ(sniff_container_kind(archive), ContainerKind::Lzh);
  const auto listed = list_container_members(archive);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "LZH: header checksum mismatch");
  const auto opened = open_container_member(archive, "A");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "LZH: header checksum mismatch");
}

// A ZIP member name with terminal commands: its CRC error shows the name
// escaped, and the escaped form typed back finds the member.
TEST(DiskDamage, HostileZipNamesAreEscapedAndCanBeTypedBack) {
  const std::string hostile = "\x1b]0;PWN\x07\x1b[2J.PRG";
  const std::string shown = "\\u{1b}]0;PWN\\u{7}\\u{1b}[2J.PRG";
  ByteVec zip = zuviz::testing::zip_archive({{hostile, "contents of the member"}});
  ASSERT_FALSE(zip.empty());
  const auto good = open_container_member(zip, shown);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->path, hostile);
  EXPECT_EQ(std::string(good->bytes.begin(), good->bytes.end()), "contents of the member");
  // The disk report lists the member in the same form, not with '?' for
  // what it cannot print.
  cli::testing::RunHarness report;
  const std::string path = report.folder.write("t.zip", std::string(zip.begin(), zip.end()));
  ASSERT_EQ(report.run({"-q", "--inspect", "disk", path}), 0) << report.err();
  EXPECT_NE(report.out().find("\n" + shown + " "), std::string::npos) << report.out();
  EXPECT_EQ(report.out().find('\x1b'), std::string::npos);

  // The CRC-32 of the local and the central header, both changed.
  for (std::size_t at = 0; at + 20 < zip.size(); ++at) {
    if (zip[at] != 'P' || zip[at + 1] != 'K') continue;
    if (zip[at + 2] == 3 && zip[at + 3] == 4) zip[at + 14] ^= 0xFF;
    if (zip[at + 2] == 1 && zip[at + 3] == 2) zip[at + 16] ^= 0xFF;
  }
  const auto bad = open_container_member(zip, shown);
  ASSERT_FALSE(bad);
  const std::string message = bad.error().message();
  EXPECT_TRUE(message.starts_with("ZIP: CRC mismatch for '" + shown + "'")) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos);
}

// A member's listing names its container and its whole path; a file name
// with a control character is shown escaped, as everywhere else.
TEST(DiskDamage, ListingHeadersNameTheMemberWithItsContainer) {
  const std::string program = cli::testing::tiny_program();
  const struct {
    std::string file;
    std::string contents;
    std::vector<std::string> member;  // the member path, or none for the file itself
    std::string header;
  } cases[] = {
      {"t.zip", "", {"SUB/tiny.prg"}, "; input: t.zip!SUB/tiny.prg\n"},
      {"t.zip", "", {"TOP.PRG"}, "; input: t.zip!TOP.PRG\n"},
      {"a\x1b[2Jb.prg", program, {}, "; input: a\\u{1b}[2Jb.prg\n"},
  };
  const ByteVec zip = zuviz::testing::zip_archive({{"SUB/tiny.prg", program}, {"TOP.PRG", program}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    cli::testing::RunHarness h;
    const std::string path =
        h.folder.write(c.file, c.member.empty() ? c.contents : std::string(zip.begin(), zip.end()));
    std::vector<std::string> args = {"-q"};
    if (!c.member.empty()) args.insert(args.end(), {"--container", path, c.member.front()});
    if (c.member.empty()) args.push_back(path);
    EXPECT_EQ(h.run(args), 0) << h.err();
    EXPECT_NE(h.out().find(c.header), std::string::npos) << h.out();
    EXPECT_EQ(h.out().find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace zuviz::disk
