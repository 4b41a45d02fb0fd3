/*
 * Checks the FAT12 writing side by formatting trees of Fat12Node into images and examining the
 * result in two ways. Fixed offsets are compared byte by byte for the boot sector, FATs and root
 * slots, and the image is also passed back through the reader to compare names, clusters and
 * contents. Nodes are placed depth first from cluster 2, so expected cluster numbers follow from
 * the order and size of the nodes. The refusal cases sit directly on both sides of each capacity
 * limit. Because many checks go through the reader, a change there can make these tests fail as
 * well.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "floppy_builder.hpp"
#include "vq/fat12/lib.hpp"

namespace vq::fat12 {
namespace {

using testing::pattern;
using ByteVec = std::vector<std::uint8_t>;

// Contents come from pattern, so the same size and seed give the same bytes; different seeds let a
// test notice when two files are swapped.
Fat12Node file(std::string name, std::size_t size, std::uint8_t seed = 1) {
  return {Fat12Node::Kind::File, std::move(name), pattern(size, seed), {}};
}

Fat12Node dir(std::string name, std::vector<Fat12Node> children) {
  return {Fat12Node::Kind::Directory, std::move(name), {}, std::move(children)};
}

// Nothing is checked here: at + len must not exceed the image size.
std::string text_at(const ByteVec& image, std::size_t at, std::size_t len) {
  return std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + len));
}

// F0, F1 and so on are distinct and valid 8.3 names, so a refusal of such a list is due to its
// count or size, not to a name.
std::vector<Fat12Node> files(std::size_t count, std::size_t size) {
  std::vector<Fat12Node> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(file(fmt::format("F{}", i), size));
  return out;
}

// The root follows one reserved sector and two FATs of three sectors.
constexpr std::size_t kRoot = 7 * 512;

TEST(Fat12Writer, EmptyVolumeHasBootSectorFatsAndEmptyRoot) {
  const auto image = format_fat12_image(standard_720k_geometry(), {}, std::nullopt);
  ASSERT_TRUE(image) << image.error().message();
  ASSERT_EQ(image->size(), 737280u);
  EXPECT_EQ((ByteVec(image->begin(), image->begin() + 3)), (ByteVec{0xEB, 0x3E, 0x90}));
  EXPECT_EQ(text_at(*image, 3, 8), "VORLIX  ");
  EXPECT_EQ(text_at(*image, 39, 4), "QMZT");
  // With no label given, the boot sector still gets a default one, but the root gets no label
  // slot. The two places are filled by different rules.
  EXPECT_EQ(text_at(*image, 43, 11), "VORLIX     ");
  EXPECT_EQ(text_at(*image, 54, 8), "FAT12   ");
  EXPECT_EQ((*image)[38], 0x29);
  EXPECT_EQ((*image)[510], 0x55);
  EXPECT_EQ((*image)[511], 0xAA);
  // Both FAT copies must start alike: the media byte 0xF9 and two 0xFF bytes fill reserved entries
  // 0 and 1, and the zero after them belongs to cluster 2, which is free.
  for (const std::size_t fat : {std::size_t{512}, std::size_t{4 * 512}}) {
    EXPECT_EQ((ByteVec(image->begin() + fat, image->begin() + fat + 4)), (ByteVec{0xF9, 0xFF, 0xFF, 0x00})) << fat;
  }
  EXPECT_EQ((*image)[kRoot], 0x00) << "no label entry without a label text";
  // The strict parser must accept the writer's own boot sector and return the geometry that went
  // in.
  EXPECT_EQ(parse_bpb(*image), standard_720k_geometry());
  const auto nodes = read_fat12_files(*image);
  ASSERT_TRUE(nodes);
  EXPECT_TRUE(nodes->empty());
}

TEST(Fat12Writer, FilesTakeContiguousClustersInListOrder) {
  const auto image = format_fat12_image(standard_720k_geometry(),
                                        {file("big.bin", 1025), file("EMPTY", 0), file("readme.txt", 10)}, "x");
  ASSERT_TRUE(image) << image.error().message();
  const Fat12Volume v{*image, standard_720k_geometry()};
  // 1025 bytes are one more than a cluster holds, so big.bin takes 2 and 3, and the 10-byte file
  // starts at 4.
  EXPECT_EQ(read_fat_entry(v, 2), 3);
  EXPECT_EQ(read_fat_entry(v, 3), 0xFFF);
  EXPECT_EQ(read_fat_entry(v, 4), 0xFFF) << "the 10-byte file follows; the empty one uses none";
  EXPECT_EQ(read_fat_entry(v, 5), 0);
  const auto root = read_dir_entries(*image, kRoot, 112);
  // The label takes the first root slot, which moves each file down by one: three files give four
  // entries, and readme.txt is in slot 3.
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(text_at(*image, kRoot, 11), "X          ");
  EXPECT_EQ(root[0].attributes, kAttrVolumeLabel);
  EXPECT_EQ(root[1].start_cluster, 2);
  EXPECT_EQ(root[1].size, 1025u);
  // An empty file owns no cluster, so its start is 0, and nothing in the FAT refers to it.
  EXPECT_EQ(root[2].start_cluster, 0);
  EXPECT_EQ(root[2].size, 0u);
  EXPECT_EQ(text_at(*image, kRoot + 3 * 32, 11), "README  TXT");
  EXPECT_EQ(root[3].start_cluster, 4);
  EXPECT_EQ(root[3].attributes, kAttrArchive);
  // A FAT date packs years since 1980, month and day as year * 512 + month * 32 + day, so 33 is 1
  // January 1980. A fixed date and time keep the output independent of the clock.
  EXPECT_EQ(root[3].date, 33);
  EXPECT_EQ(root[3].time, 0);
}

TEST(Fat12Writer, TreeReadsBackWithItsBytes) {
  const std::vector<Fat12Node> tree = {
      file("A.TXT", 100, 3),
      dir("DIR", {file("ONE.BIN", 3000, 4), dir("SUB", {file("DEEP.DAT", 1024, 5)}), dir("EMPTY", {})}),
      file("LAST", 2049, 6),
  };
  const auto image = format_fat12_image(standard_720k_geometry(), tree, "TREE");
  ASSERT_TRUE(image) << image.error().message();
  const auto back = read_fat12_files(*image);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].data, tree[0].data);
  ASSERT_EQ((*back)[1].children.size(), 3u);
  EXPECT_EQ((*back)[1].children[0].data, tree[1].children[0].data);
  ASSERT_EQ((*back)[1].children[1].children.size(), 1u);
  EXPECT_EQ((*back)[1].children[1].children[0].data, tree[1].children[1].children[0].data);
  EXPECT_TRUE((*back)[1].children[2].children.empty());
  EXPECT_EQ((*back)[2].data, tree[2].data);
  // Depth first: A (2), DIR (3), ONE.BIN (4-6), SUB (7), DEEP.DAT (8),
  // EMPTY (9), LAST (10-12).
  const Fat12Volume v{*image, standard_720k_geometry()};
  // Cluster 7 is known from the order above. Read at this level, the dot slots are included, which
  // is why one file gives three entries, while the tree read leaves them out.
  const auto sub = read_directory(v, 7);
  EXPECT_FALSE(sub.displaced);
  ASSERT_EQ(sub.entries.size(), 3u);
  EXPECT_EQ(sub.entries[0].start_cluster, 7) << "\".\" names the directory itself";
  EXPECT_EQ(sub.entries[1].start_cluster, 3) << "\"..\" names the parent";
  EXPECT_EQ(sub.entries[2].start_cluster, 8);
  EXPECT_EQ(read_cluster_chain(v, 10), (std::vector<std::uint16_t>{10, 11, 12}));
  const auto in_dir = read_directory(v, 3);
  ASSERT_EQ(in_dir.entries.size(), 5u);
  // DIR has two dot slots and three children.
  EXPECT_EQ(in_dir.entries[1].start_cluster, 0) << "the root is cluster 0";
}

// The label is cut to eleven bytes, not characters, and padded with blanks. Control characters,
// 0x7F included, become blanks, ASCII letters are upper-cased and bytes above 0x7F pass unchanged.
// Boot sector and root slot must hold the same result.
TEST(Fat12Writer, LabelIsCutUpperCasedAndCleaned) {
  // The 0x7F label is written as two adjacent literals because a hex escape takes in all hex
  // digits that follow, and the "de" of "del" would become part of it.
  const struct {
    std::string label;
    std::string boot;
  } cases[] = {
      {"twelve chars", "TWELVE CHAR"},
      {std::string("a\tb"), "A B        "},
      {std::string("\x7f"
                   "del"),
       " DEL       "},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9      "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto image = format_fat12_image(standard_720k_geometry(), {}, c.label);
    ASSERT_TRUE(image);
    EXPECT_EQ(text_at(*image, 43, 11), c.boot);
    EXPECT_EQ(text_at(*image, kRoot, 11), c.boot);
  }
  // A label of blanks only names nothing: no root entry.
  const auto blank = format_fat12_image(standard_720k_geometry(), {}, "   ");
  ASSERT_TRUE(blank);
  EXPECT_EQ((*blank)[kRoot], 0x00);
}

TEST(Fat12Writer, RefusalsNameWhatDoesNotFit) {
  Fat12Geometry no_sector = standard_720k_geometry();
  // A sector size of zero has to be refused before anything is divided by it.
  no_sector.bytes_per_sector = 0;
  Fat12Geometry small_fat = standard_720k_geometry();
  small_fat.sectors_per_fat = 1;
  Fat12Geometry tiny = standard_720k_geometry();
  // With no sectors at all, the reserved area, FATs and root already exceed the volume.
  tiny.total_sectors = 0;
  // 7,961 clusters of one sector: the FAT has room, but cluster numbers
  // past 0xFF6 cannot be written in 12 bits.
  Fat12Geometry too_many{.bytes_per_sector = 512,
                         .sectors_per_cluster = 1,
                         .reserved_sectors = 1,
                         .fat_count = 2,
                         .root_entries = 224,
                         .total_sectors = 8000,
                         .media = 0xF0,
                         .sectors_per_fat = 24,
                         .sectors_per_track = 18,
                         .heads = 2};
  const std::string geometry = "unsupported or inconsistent FAT12 geometry";
  // An empty error means that formatting must succeed. The limits come in pairs: a label costs one
  // of the 112 root slots, so 111 files fit with it and 112 do not; 713 * 1024 bytes fill the data
  // area exactly, and either one more byte or one empty directory asks for cluster 714.
  const struct {
    const char* name;
    Fat12Geometry geometry;
    std::vector<Fat12Node> nodes;
    std::optional<std::string> label;
    std::string error;
  } cases[] = {
      {"111 files and a label fit", standard_720k_geometry(), files(111, 1), "L", ""},
      {"112 files and a label", standard_720k_geometry(), files(112, 1), "L",
       "root directory full: 113 entries, max 112"},
      {"112 files without a label", standard_720k_geometry(), files(112, 1), std::nullopt, ""},
      {"713 clusters fit", standard_720k_geometry(), {file("ALL", 713 * 1024)}, std::nullopt, ""},
      {"714 clusters",
       standard_720k_geometry(),
       {file("ALL", 713 * 1024 + 1)},
       std::nullopt,
       "volume too small: need 714 clusters, have 713"},
      {"directory clusters count too",
       standard_720k_geometry(),
       {dir("D", {}), file("ALL", 713 * 1024)},
       std::nullopt,
       "volume too small: need 714 clusters, have 713"},
      {"long name",
       standard_720k_geometry(),
       {file("TOOLONGNAME.TXT", 1)},
       std::nullopt,
       "invalid 8.3 name: TOOLONGNAME.TXT"},
      {"bad name below", standard_720k_geometry(), {dir("D", {file("A B", 1)})}, std::nullopt, "invalid 8.3 name: A B"},
      {"no sector size", no_sector, {}, std::nullopt, geometry},
      {"FAT too small", small_fat, {}, std::nullopt, geometry},
      {"no sectors", tiny, {}, std::nullopt, geometry},
      {"more clusters than FAT12 numbers", too_many, {}, std::nullopt, geometry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The label is passed as a view of the string in the case table, which outlives the call.
    const auto image =
        format_fat12_image(c.geometry, c.nodes, c.label ? std::optional<std::string_view>(*c.label) : std::nullopt);
    if (c.error.empty()) {
      EXPECT_TRUE(image) << image.error().message();
    } else {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().message(), c.error);
    }
  }
}

// Checks the prepared images through the reader. The desktop file is optional on the boot disk,
// and leaving it out must not disturb the AUTO directory.
TEST(Fat12Writer, ReadyMadeDisks) {
  const ByteVec desk = pattern(340, 9);
  const ByteVec prg = pattern(8761, 2);
  const auto desktop = build_desktop_disk(desk);
  const auto boot = build_boot_disk(prg, desk);
  const auto boot_only = build_boot_disk(prg, std::nullopt);
  for (const auto* image : {&desktop, &boot, &boot_only}) {
    ASSERT_TRUE(*image) << image->error().message();
    EXPECT_EQ((*image)->size(), 737280u);
    EXPECT_EQ(text_at(**image, 43, 11), "VORLIX     ");
    EXPECT_EQ(text_at(**image, kRoot, 11), "VORLIX     ");
  }
  const auto names = [](const ByteVec& image) {
    std::vector<std::string> out;
    const auto nodes = read_fat12_files(image);
    // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns a vector, so
    // the failure is recorded here and the next line leaves early.
    EXPECT_TRUE(nodes);
    if (!nodes) return out;
    for (const auto& n : *nodes) {
      out.push_back(n.is_directory() ? n.name + "/" : n.name);
      for (const auto& c : n.children) out.push_back(n.name + "/" + c.name);
    }
    return out;
  };
  EXPECT_EQ(names(*desktop), (std::vector<std::string>{"EMUDESK.INF"}));
  EXPECT_EQ(names(*boot), (std::vector<std::string>{"EMUDESK.INF", "AUTO/", "AUTO/VBOOT.PRG"}));
  EXPECT_EQ(names(*boot_only), (std::vector<std::string>{"AUTO/", "AUTO/VBOOT.PRG"}));
  // Index 1 relies on EMUDESK.INF coming before AUTO. The 8761 bytes span nine clusters, so this
  // also compares data across a chain.
  EXPECT_EQ((*read_fat12_files(*boot))[1].children[0].data, prg);
  EXPECT_EQ((*read_fat12_files(*desktop))[0].data, desk);
}

}  // namespace
}  // namespace vq::fat12
