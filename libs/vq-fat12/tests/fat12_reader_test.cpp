/*
 * Checks the FAT12 reading side by planting known bytes in floppy images held in memory and
 * comparing what the reader returns with them. The image tests write directory slots, FAT entries
 * and cluster contents into a Floppy as separate steps, so one of them can be left out or made to
 * contradict the others to imitate damage. The bytes then go to whole-volume calls such as
 * read_fat12_files, or to lower steps such as read_cluster_chain and read_directory. Offsets
 * follow the 720 KB layout unless a test changes it: root at sector 7, data at sector 14, clusters
 * of 1024 bytes numbered from 2. Tests share no state, so their order does not matter.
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

using testing::Floppy;
using testing::pattern;
using ByteVec = std::vector<std::uint8_t>;

// Returns the first match at this level only, without descending into children. The pointer refers
// into the vector passed in, so that vector must outlive it; an absent name gives nullptr.
const Fat12Node* find(const std::vector<Fat12Node>& nodes, std::string_view name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

// Lists one level in reader order and marks directories with a trailing slash, so a single
// comparison checks names, kinds and order together.
std::vector<std::string> names(const std::vector<Fat12Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.is_directory() ? n.name + "/" : n.name);
  return out;
}

// Takes the geometry by value, so the caller's copy keeps its own sector count.
Fat12Geometry with_total(Fat12Geometry g, std::uint16_t total) {
  g.total_sectors = total;
  return g;
}

// A floppy with one file in its root.
Floppy with_readme(std::size_t size = 737280) {
  // The slot points at cluster 2, the chain ends there and the 100 bytes lie there, so slot, FAT
  // and data agree. Sizes above 737280 leave a tail behind the volume, which the geometry test
  // uses.
  Floppy f(size);
  f.slot(Floppy::root_slot(0), "README  TXT", kAttrArchive, 2, 100);
  f.chain({2});
  f.fill({2}, pattern(100, 1));
  return f;
}

// Compares two ways to a geometry on the same image: parse_bpb, which gives nothing when the image
// is longer than the volume, and read_fat12_geometry, which may still settle on a layout by
// looking at where a root directory shows up.
TEST(Fat12Geometry, ResolvedFromBpbTemplateAndSize) {
  const Fat12Geometry k720 = standard_720k_geometry();
  Floppy exact = with_readme();
  Floppy padded = with_readme(737280 + 512);
  Floppy odd = with_readme(737280 + 4);
  Floppy zero_boot = with_readme();
  // Only the boot sector is wiped; FATs, root and file stay intact. The expected nullopt therefore
  // shows that a matching size and a good root do not make up for an empty boot sector.
  std::fill(zero_boot.image.begin(), zero_boot.image.begin() + 512, 0);
  // An empty root: no slot scores, so the zero-padded 720 KB layout wins.
  Floppy padded_empty(737280 + 512);
  // The BPB says one FAT, the disk has two: only fat_count 2 finds the root.
  Floppy one_fat = with_readme();
  // Byte 16 of the boot sector is the FAT count. With one FAT the root would start at sector 1 + 3
  // = 4, but the file's slot sits at sector 1 + 2 * 3 = 7.
  one_fat.image[16] = 1;
  // A BPB layout other than the template's, on an image longer than its
  // volume: the template's root is empty, the BPB's is not.
  Floppy big_root(737280 + 512);
  // Offsets 17 and 22 are the BPB's root entry count and sectors per FAT.
  big_root.le16(17, 224);
  big_root.le16(22, 5);
  // One reserved sector and two FATs of five sectors put this root at sector 1 + 2 * 5 = 11, not
  // at 7.
  big_root.slot(11 * 512, "FILE    BIN", kAttrArchive, 2, 10);
  Fat12Geometry big_root_geometry = with_total(k720, 1441);
  big_root_geometry.root_entries = 224;
  big_root_geometry.sectors_per_fat = 5;
  Fat12Geometry two_fats = k720;

  // Here strict is the result expected from parse_bpb and resolved the one from
  // read_fat12_geometry; nullopt means that no geometry is accepted.
  const struct {
    const char* what;
    ByteVec image;
    std::optional<Fat12Geometry> strict;
    std::optional<Fat12Geometry> resolved;
  } cases[] = {
      {"exact size, correct BPB", exact.image, k720, k720},
      {"512 zero bytes more: template with 1441 sectors", padded.image, std::nullopt, with_total(k720, 1441)},
      {"4 bytes more: no whole sectors", odd.image, std::nullopt, std::nullopt},
      {"all-zero boot sector", zero_boot.image, std::nullopt, std::nullopt},
      {"empty root, zero tail", padded_empty.image, std::nullopt, k720},
      {"BPB claims one FAT", one_fat.image, two_fats, two_fats},
      {"BPB layout beats the template", big_root.image, std::nullopt, big_root_geometry},
      {"shorter than a boot sector", ByteVec(100, 0), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_bpb(c.image), c.strict);
    EXPECT_EQ(read_fat12_geometry(c.image), c.resolved);
  }
  // Without a geometry the two file calls differ: reading the tree reports an error, while reading
  // a single file returns an empty vector.
  const auto none = read_fat12_files(zero_boot.image);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "unsupported or inconsistent FAT12 geometry");
  EXPECT_TRUE(read_fat12_file(zero_boot.image, 2, 4).empty());
}

TEST(Fat12Geometry, DerivedQuantities) {
  const Fat12Geometry k720 = standard_720k_geometry();
  // 1 reserved sector + 2 * 3 FAT sectors + 112 * 32 / 512 = 7 root sectors gives 14.
  EXPECT_EQ(first_data_sector(k720), 14);
  // The pair holds whole clusters and the sectors left over: (1440 - 14) / 2 = 713, remainder 0.
  // With 1441 sectors, 1427 are left for data, which is again 713 clusters but one spare sector.
  EXPECT_EQ(cluster_count(k720), (std::pair<std::uint16_t, std::uint16_t>{713, 0}));
  EXPECT_EQ(data_area_bytes(k720), 713u * 1024);
  EXPECT_TRUE(fat_is_large_enough(k720));
  Fat12Geometry odd = k720;
  odd.total_sectors = 1441;
  EXPECT_EQ(cluster_count(odd), (std::pair<std::uint16_t, std::uint16_t>{713, 1}));
  Fat12Geometry tiny_fat = k720;
  tiny_fat.sectors_per_fat = 1;  // 512 bytes cannot map 713 clusters
  EXPECT_FALSE(fat_is_large_enough(tiny_fat));
  // Sums and products saturate at 65535 instead of wrapping.
  Fat12Geometry huge = k720;
  huge.fat_count = 255;
  huge.sectors_per_fat = 0xFFFF;
  EXPECT_EQ(first_data_sector(huge), 0xFFFF);
  // With the data area starting at 65535, past the 1440 sectors of the volume, the count must come
  // out as 0 and not wrap to a large number.
  EXPECT_EQ(cluster_count(huge).first, 0);
}

// Every chain keeps its valid start cluster, whatever its FAT entry says, and stops before the
// first link that cannot be followed.
TEST(Fat12Chains, EndAtLoopsMarkersAndTheImageEnd) {
  Floppy f;
  f.fat(2, 3);
  f.fat(3, 4);
  f.fat(4, 3);  // back to an earlier cluster
  // 0xFF8 is the lowest end-of-chain marker, so cluster 10 is a complete chain of one.
  f.fat(10, 0xFF7 + 1);
  f.fat(20, 2000);  // beyond the last cluster
  f.fat(30, 0);     // free
  const Fat12Volume v{f.image, standard_720k_geometry()};
  EXPECT_EQ(read_cluster_chain(v, 2), (std::vector<std::uint16_t>{2, 3, 4}));
  EXPECT_EQ(read_cluster_chain(v, 10), (std::vector<std::uint16_t>{10}));
  EXPECT_EQ(read_cluster_chain(v, 20), (std::vector<std::uint16_t>{20}));
  EXPECT_EQ(read_cluster_chain(v, 30), (std::vector<std::uint16_t>{30}));
  EXPECT_TRUE(read_cluster_chain(v, 0).empty());
  EXPECT_TRUE(read_cluster_chain(v, 1).empty());
  // 713 clusters numbered from 2 end at 714, which makes 715 the first number out of range; 0 and
  // 1 are reserved.
  EXPECT_TRUE(read_cluster_chain(v, 715).empty());
  // An image cut inside the FAT reads the missing entries as end of chain.
  const ByteVec cut(f.image.begin(), f.image.begin() + 512 + 4);
  const Fat12Volume cut_volume{cut, standard_720k_geometry()};
  // Entry 2 occupies bytes 3 and 4 of the FAT, since 2 * 3 / 2 = 3. Only bytes 0 to 3 survive the
  // cut, so half an entry counts as missing too.
  EXPECT_EQ(read_fat_entry(cut_volume, 2), 0xFFF);
}

// The slot claims 3000 bytes but the chain holds 2 * 1024 = 2048, and the chain wins. A requested
// size is likewise only an upper limit: 1500 ends inside the second linked cluster, and 1 << 20
// still yields 2048.
TEST(Fat12Files, ShortChainsGiveShortFilesAndBoundedReads) {
  Floppy f;
  const ByteVec content = pattern(3000, 9);
  f.slot(Floppy::root_slot(0), "LONG    DAT", kAttrArchive, 5, 3000);
  f.chain({5, 7});  // two clusters for three clusters' worth
  // Clusters 5 and 7 are not adjacent, so a reader that ran straight on from 5 into 6 would return
  // wrong bytes after the first 1024.
  f.fill({5, 7}, content);
  const auto files = read_fat12_files(f.image);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].data, ByteVec(content.begin(), content.begin() + 2048));
  EXPECT_EQ(read_fat12_file(f.image, 5, 4), ByteVec(content.begin(), content.begin() + 4));
  EXPECT_EQ(read_fat12_file(f.image, 5, 1500), ByteVec(content.begin(), content.begin() + 1500));
  EXPECT_EQ(read_fat12_file(f.image, 5, 1 << 20), ByteVec(content.begin(), content.begin() + 2048));
  EXPECT_TRUE(read_fat12_file(f.image, 5, 0).empty());
}

// An entry whose bytes make no 8.3 name (a blank inside, a character a name
// may not hold) is kept under those bytes and marked; the volume label and a
// deleted entry are no files.
TEST(Fat12Tree, EntriesWithoutAnEightThreeNameKeepTheirBytes) {
  Floppy f;
  f.slot(Floppy::root_slot(0), "MY FILE TXT", kAttrArchive, 0, 0);
  f.slot(Floppy::root_slot(1), "lower   txt", kAttrArchive, 0, 0);
  f.slot(Floppy::root_slot(2), "DISKNAME   ", kAttrVolumeLabel, 0, 0);
  f.slot(Floppy::root_slot(3), "A*B     TXT", kAttrArchive, 0, 0);
  f.slot(Floppy::root_slot(4), "GONE    TXT", kAttrArchive, 0, 0);
  f.image[Floppy::root_slot(4)] = 0xE5;  // deleted
  f.slot(Floppy::root_slot(5), "KEEP       ", kAttrArchive, 0, 0);
  const auto files = read_fat12_files(f.image);
  ASSERT_TRUE(files);
  EXPECT_EQ(names(*files), (std::vector<std::string>{"MY FILE.TXT", "lower.txt", "A*B.TXT", "KEEP"}));
  std::vector<bool> raw;
  for (const auto& node : *files) raw.push_back(node.raw_name);
  // Lower case alone does not set raw_name: "lower.txt" keeps its case and stays unmarked, unlike
  // the names with a blank or an asterisk inside.
  EXPECT_EQ(raw, (std::vector<bool>{true, false, true, false}));
}

// Two root entries may share cluster 5 and each gets the full contents, so a directory seen before
// is not skipped as such. BACK is dropped because it leads to the directory that is being listed,
// which would never end.
TEST(Fat12Tree, SharedAndLoopingDirectories) {
  Floppy f;
  f.slot(Floppy::root_slot(0), "SUB        ", kAttrDirectory, 5, 0);
  f.slot(Floppy::root_slot(1), "ALIAS      ", kAttrDirectory, 5, 0);
  f.chain({5});
  f.dots(Floppy::cluster_at(5), 5, 0);
  // The dot entries take the first two 32-byte slots, so real entries start at offset 64.
  f.slot(Floppy::cluster_at(5) + 64, "INNER   TXT", kAttrArchive, 6, 5);
  f.slot(Floppy::cluster_at(5) + 96, "BACK       ", kAttrDirectory, 5, 0);  // lists itself
  f.chain({6});
  f.fill({6}, {'h', 'e', 'l', 'l', 'o'});
  const auto files = read_fat12_files(f.image);
  ASSERT_TRUE(files);
  EXPECT_EQ(names(*files), (std::vector<std::string>{"SUB/", "ALIAS/"}));
  for (const auto& dir : *files) {
    ASSERT_EQ(names(dir.children), (std::vector<std::string>{"INNER.TXT"})) << dir.name;
    EXPECT_EQ(dir.children[0].data, (ByteVec{'h', 'e', 'l', 'l', 'o'}));
  }
}

// When the start cluster holds no directory, the reader looks for a "." slot that names that
// cluster, here cluster 5 found at cluster 9. The file below such a directory has two possible
// sources, and the loop covers both.
TEST(Fat12Tree, DisplacedDirectoryIsFoundByItsDotSlot) {
  for (const bool lead_in_next_sector : {true, false}) {
    SCOPED_TRACE(lead_in_next_sector);
    Floppy f;
    f.slot(Floppy::root_slot(0), "SUB        ", kAttrDirectory, 5, 0);
    f.chain({5});  // cluster 5 itself holds no directory
    const std::size_t found_at = Floppy::cluster_at(9);
    f.dots(found_at, 5, 0);
    f.slot(found_at + 64, "A       TXT", kAttrArchive, 12, 600);
    f.chain({12});
    const ByteVec chained = pattern(600, 40);
    f.fill({12}, chained);
    const ByteVec lead = pattern(600, 90);
    // These 600 bytes begin in the sector right after the directory's slots and run into cluster
    // 10. When present they are preferred to the chain at cluster 12; when that sector is blank,
    // the chain is used. The two patterns have different seeds so that the sources can be told
    // apart.
    if (lead_in_next_sector) std::copy(lead.begin(), lead.end(), f.image.begin() + found_at + 512);

    const Fat12Volume v{f.image, standard_720k_geometry()};
    const DirectoryRead dir = read_directory(v, 5);
    EXPECT_TRUE(dir.displaced);
    EXPECT_EQ(dir.offset, found_at);
    const auto files = read_fat12_files(f.image);
    ASSERT_TRUE(files);
    ASSERT_EQ(names(*files), (std::vector<std::string>{"SUB/"}));
    ASSERT_EQ(names((*files)[0].children), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ((*files)[0].children[0].data, lead_in_next_sector ? lead : chained);
  }
}

TEST(Fat12Tree, OrphanedDirectoriesOfTheRootAreAdopted) {
  Floppy f;
  f.slot(Floppy::root_slot(0), "TEXT       ", kAttrArchive, 2, 4);
  f.chain({2});
  f.fill({2}, {'r', 'o', 'o', 't'});
  const std::size_t orphan = Floppy::cluster_at(3);
  // The dot slots name cluster 3 as the directory itself and 0, the root, as its parent, while no
  // root slot points to it. Its entries are therefore appended to the root's own list.
  f.dots(orphan, 3, 0);
  f.slot(orphan + 64, "FOUND   TXT", kAttrArchive, 4, 3);
  f.slot(orphan + 96, "TEXT       ", kAttrArchive, 5, 3);  // a root entry has this key
  f.chain({4});
  f.chain({5});
  f.fill({4}, {'n', 'e', 'w'});
  f.fill({5}, {'o', 'l', 'd'});
  // A sub-directory that the root still reaches is no orphan.
  f.slot(Floppy::root_slot(1), "KNOWN      ", kAttrDirectory, 6, 0);
  f.chain({6});
  f.dots(Floppy::cluster_at(6), 6, 0);
  const auto files = read_fat12_files(f.image);
  ASSERT_TRUE(files);
  EXPECT_EQ(names(*files), (std::vector<std::string>{"TEXT", "KNOWN/", "FOUND.TXT"}));
  // The orphan's TEXT holds "old" and must not replace or duplicate the root's TEXT.
  EXPECT_EQ(find(*files, "TEXT")->data, (ByteVec{'r', 'o', 'o', 't'}));
  EXPECT_EQ(find(*files, "FOUND.TXT")->data, (ByteVec{'n', 'e', 'w'}));
}

TEST(Fat12Root, FoundWhereCommonLayoutsKeepIt) {
  Floppy f;
  f.slot(Floppy::root_slot(0), "HERE    TXT", kAttrArchive, 0, 0);
  Fat12Geometry wrong = standard_720k_geometry();
  // 3 reserved + 6 FAT sectors = 9, while the slot was written at sector 7. The entry can only be
  // found by trying other places than the one the geometry gives.
  wrong.reserved_sectors = 3;  // root at sector 9, where nothing is
  const auto entries = read_root_directory({f.image, wrong});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(short_name_to_string(entries[0].name), "HERE.TXT");

  // No root anywhere: plausible files at the start of the data area count,
  // directories there do not.
  Floppy g;
  g.slot(Floppy::kData, "DATA    BIN", kAttrArchive, 3, 1);
  g.slot(Floppy::kData + 32, "DIR        ", kAttrDirectory, 4, 0);
  const auto fallback = read_root_directory({g.image, standard_720k_geometry()});
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(short_name_to_string(fallback[0].name), "DATA.BIN");
}

// Checks conversion in both directions. Text to raw is strict, upper-cases and pads with blanks to
// 8 + 3 bytes; raw to text is lenient, trims each part and adds the dot only when there is an
// extension.
TEST(Fat12Names, ShortNamesBothWays) {
  const struct {
    std::string text;
    std::optional<std::string> raw;
  } cases[] = {
      {"readme.txt", "README  TXT"},
      {"A", "A          "},
      {"NAME.", "NAME       "},
      {"12345678.ABC", "12345678ABC"},
      {"TOOLONGNAME.TXT", std::nullopt},
      {"NAME.LONG", std::nullopt},
      {".TXT", std::nullopt},
      {"", std::nullopt},
      {"A.B.C", std::nullopt},
      {"MY FILE.TXT", std::nullopt},
      {"A*B", std::nullopt},
      {"A|B.C", std::nullopt},
      {"\xC3\xA9.TXT", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = to_short_name(c.text);
    EXPECT_EQ(is_valid_8_3_name(c.text), c.raw.has_value());
    if (c.raw) {
      ASSERT_TRUE(got);
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.raw);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "invalid 8.3 name: " + c.text);
    }
  }
  // The argument must have exactly eleven characters: the copy has no bounds check, and a shorter
  // text would leave part of the name unset.
  const auto shown = [](std::string_view raw) {
    ShortName n;
    std::copy(raw.begin(), raw.end(), n.begin());
    return short_name_to_string(n);
  };
  EXPECT_EQ(shown("README  TXT"), "README.TXT");
  EXPECT_EQ(shown("NOEXT      "), "NOEXT");
  EXPECT_EQ(shown("A\t      B\n "), "A.B");
  EXPECT_EQ(shown("\xFF\xFE      TXT"), ".TXT");  // a part that is not UTF-8 counts as empty
}

TEST(Fat12Errors, FixedMessages) {
  EXPECT_EQ(Fat12Error::volume_too_small(800, 713).message(), "volume too small: need 800 clusters, have 713");
  EXPECT_EQ(Fat12Error::root_directory_full(113, 112).message(), "root directory full: 113 entries, max 112");
  EXPECT_EQ(Fat12Error::unsupported_geometry().message(), "unsupported or inconsistent FAT12 geometry");
  EXPECT_EQ(Fat12Error::invalid_name("A B").message(), "invalid 8.3 name: A B");
}

// Seventeen directories, each naming the next one thirty times: without a
// budget the walk would build 30^16 paths and copy the files of each.
TEST(Fat12Tree, DirectoriesAllNamingOneChildStayWithinTheWalkBudget) {
  // An empty file uses up no byte allowance, so that round runs into the node limit; with
  // 1000-byte files the byte limit is reached.
  for (const std::uint32_t file_size : {0u, 1000u}) {
    SCOPED_TRACE(file_size);
    Floppy f;
    constexpr std::uint16_t kFirst = 2;
    constexpr std::uint16_t kLevels = 17;
    constexpr std::uint16_t kFileCluster = 100;
    f.chain({kFileCluster});
    f.fill({kFileCluster}, pattern(1000, 3));
    f.slot(Floppy::root_slot(0), "D          ", kAttrDirectory, kFirst, 0);
    for (std::uint16_t level = 0; level < kLevels; ++level) {
      const std::uint16_t self = kFirst + level;
      f.chain({self});
      const std::size_t at = Floppy::cluster_at(self);
      // The first directory hangs off the root, so its parent is 0; the others name the cluster
      // before their own.
      f.dots(at, self, level == 0 ? 0 : self - 1);
      f.slot(at + 64, "F       TXT", kAttrArchive, kFileCluster, file_size);
      if (level + 1 == kLevels) continue;
      // Two dot slots, one file and 29 directories make 32 slots of 32 bytes, exactly one
      // 1024-byte cluster.
      for (int i = 0; i < 29; ++i) {
        // "D", two digits from 10 to 38 and eight blanks fill the eleven bytes of a raw name.
        const std::string name = fmt::format("D{}        ", 10 + i);
        f.slot(at + 96 + 32 * static_cast<std::size_t>(i), name, kAttrDirectory, self + 1, 0);
      }
    }
    const auto files = read_fat12_files(f.image);
    ASSERT_TRUE(files);
    std::size_t nodes = 0;
    std::uint64_t bytes = 0;
    std::size_t deepest = 0;
    // A lambda cannot call itself by name, so it is handed in as an argument. The explicit void is
    // required, because the return type could not be deduced while the body already uses it.
    const auto walk = [&](const auto& self, const std::vector<Fat12Node>& level, std::size_t depth) -> void {
      for (const auto& n : level) {
        ++nodes;
        bytes += n.data.size();
        deepest = std::max(deepest, depth);
        self(self, n.children, depth + 1);
      }
    };
    walk(walk, *files, 0);
    EXPECT_LE(nodes, WalkBudget::kMaxNodes);
    EXPECT_LE(bytes, 4 * f.image.size());
    if (file_size == 0) {
      EXPECT_EQ(nodes, WalkBudget::kMaxNodes);
    } else {
      // The total must stop less than one file short of the limit. For a 737280-byte image the
      // limit is 2949120, so 2949 files of 1000 bytes fit and a further one does not.
      EXPECT_GT(bytes, 4 * f.image.size() - file_size);
    }
    EXPECT_EQ(deepest, 16u);  // the first path goes all the way down to the depth cut
  }
}

}  // namespace
}  // namespace vq::fat12
