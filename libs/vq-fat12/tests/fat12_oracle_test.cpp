// The reader against real images (the corpus floppies) and against mtools,
// dosfstools and hatari's zip2st, which make more images and extract their
// files for comparison.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "floppy_builder.hpp"
#include "vq/fat12/atari_hd.hpp"
#include "vq/fat12/lib.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::fat12 {
namespace {

using ByteVec = std::vector<std::uint8_t>;
using FileMap = std::map<std::string, ByteVec>;
using vq::testing::shell_quote;

// Every file of the tree under its path, directories joined with "/";
// directories themselves as "NAME/" with no bytes.
void flatten(const std::vector<Fat12Node>& nodes, const std::string& prefix, FileMap& out) {
  for (const auto& n : nodes) {
    if (n.is_directory()) {
      // The trailing slash keeps an empty folder apart from an empty file and makes it visible
      // when two maps are compared.
      out[prefix + n.name + "/"] = {};
      flatten(n.children, prefix + n.name + "/", out);
    } else {
      out[prefix + n.name] = n.data;
    }
  }
}

// A failed read is recorded as a test failure and gives an empty map. EXPECT is used because
// ASSERT cannot leave a function that returns a value.
FileMap tree_of(const ByteVec& image) {
  FileMap out;
  const auto nodes = read_fat12_files(image);
  EXPECT_TRUE(nodes) << nodes.error().message();
  if (nodes) flatten(*nodes, "", out);
  return out;
}

// What `mcopy -s` extracts from the image, in the same form.
FileMap mcopy_tree(const std::filesystem::path& image, const vq::testing::ScratchFolder& dir) {
  const auto out_dir = dir / "extracted";
  // Tests call this several times with the same scratch folder; files left from the last image
  // would appear in the new map.
  std::filesystem::remove_all(out_dir);
  std::filesystem::create_directories(out_dir);
  // The variable turns off mtools' own checks of the boot sector, -s descends into folders and -n
  // stops it from asking before it overwrites. The quotes keep the shell from expanding the star.
  EXPECT_TRUE(vq::testing::run_shell("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i " + shell_quote(image.string()) +
                                     " '::*' " + shell_quote(out_dir.string())));
  FileMap out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out_dir)) {
    // Paths relative to the output folder, with "/" between the parts, match the keys that flatten
    // makes.
    const std::string rel = std::filesystem::relative(e.path(), out_dir).generic_string();
    if (e.is_directory()) {
      out[rel + "/"] = {};
    } else {
      out[rel] = vq::testing::read_file(e.path()).value_or(ByteVec{});
    }
  }
  return out;
}

using vq::testing::mtools;

struct CorpusFile {
  std::string path;
  std::size_t size;
};

TEST(Fat12Corpus, BootFloppiesHoldTheirFiles) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const struct {
    const char* image;
    // Names in the root directory in the order of their slots, folders with a slash. The maps sort
    // by name, so only this list can show a wrong order.
    std::vector<std::string> top;
    std::vector<CorpusFile> files;
  } cases[] = {
      {"bootauto", {"AUTO/", "TEXT"}, {{"AUTO/MINIMAL.PRG", 8761}, {"TEXT", 154}}},
      {"bootdesk",
       {"MINIMAL.PRG", "TEXT", "DESKTOP.INF", "EMUDESK.INF"},
       {{"MINIMAL.PRG", 8761}, {"TEXT", 154}, {"DESKTOP.INF", 499}, {"EMUDESK.INF", 340}}},
      {"blank-a", {}, {}},
  };
  int found = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    VQ_LOAD_CORPUS_GZ(image, std::string("hatari-tests/tosboot/") + c.image + ".st.gz");
    ++found;
    EXPECT_TRUE(parse_bpb(image).has_value());
    const auto nodes = read_fat12_files(image);
    ASSERT_TRUE(nodes) << nodes.error().message();
    std::vector<std::string> top;
    for (const auto& n : *nodes) top.push_back(n.is_directory() ? n.name + "/" : n.name);
    EXPECT_EQ(top, c.top);
    // Sizes are looked up by path, and contains() is asserted first because at() throws on a
    // missing key.
    const FileMap files = tree_of(image);
    for (const auto& f : c.files) {
      ASSERT_TRUE(files.contains(f.path)) << f.path;
      EXPECT_EQ(files.at(f.path).size(), f.size) << f.path;
    }
    for (const char* prg : {"MINIMAL.PRG", "AUTO/MINIMAL.PRG"}) {
      if (files.contains(prg)) {
        // The program on the floppy must equal the separate file byte for byte. EXPECT_TRUE on the
        // comparison keeps a failure from printing thousands of bytes.
        EXPECT_TRUE(files.at(prg) == minimal) << prg;
      }
    }
  }
  // The counter rises only after an image has been loaded, so 3 means that the loop got that far
  // for the whole table.
  EXPECT_EQ(found, 3);
}

TEST(Fat12Oracle, EveryFileMcopyExtractsIsInTheTree) {
  VQ_REQUIRE_TOOL("mcopy");
  VQ_REQUIRE_TOOL("mformat");
  VQ_REQUIRE_TOOL("mkfs.fat");
  VQ_REQUIRE_TOOL("zip2st");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());

  // Files of sizes around cluster edges, in nested folders; one file is
  // deleted after the others so that the last one lands in fragments.
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"EMPTY.TXT", 0},          {"ONE.BIN", 1},          {"K1.BIN", 1024},     {"GAP.BIN", 1500},
      {"DIR/K1P.BIN", 1025},     {"DIR/SUB/BIG.DAT", 20000}, {"DIR/SUB/S.TXT", 77}, {"AFTER.BIN", 9000},
  };
  // Fills a formatted image by means of mtools alone, so that the reader is tested on a volume its
  // own writer had no part in. EMPTYDIR gets no files, which leaves a folder that only its own key
  // can show.
  const auto populate = [&](const std::filesystem::path& image) {
    ASSERT_TRUE(vq::testing::run_shell(mtools("mmd", image) + "::DIR ::DIR/SUB ::EMPTYDIR"));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [path, size] = files[i];
      const auto src = dir / ("src" + std::to_string(i));
      // The seeds i * 31 run from 0 to 217 and differ for the eight files, so contents swapped
      // between two files would be noticed.
      ASSERT_TRUE(vq::testing::write_file(src, testing::pattern(size, static_cast<std::uint8_t>(i * 31))));
      // GAP.BIN must stand before AFTER.BIN in `files`: it has to exist when mdel runs, and its
      // freed clusters must be there before AFTER.BIN is copied.
      if (path == "AFTER.BIN") {
        ASSERT_TRUE(vq::testing::run_shell(mtools("mdel", image) + "::GAP.BIN"));
      }
      ASSERT_TRUE(vq::testing::run_shell(mtools("mcopy", image) + shell_quote(src.string()) + " ::" + path));
    }
  };

  const struct {
    const char* name;
    std::string make;  // shell command that formats `{}`
  } formats[] = {
      {"mformat-720", "MTOOLS_SKIP_CHECK=1 mformat -f 720 -C -i {} ::"},
      {"mformat-1440", "MTOOLS_SKIP_CHECK=1 mformat -f 1440 -C -i {} ::"},
      {"mkfs-atari", "mkfs.fat -A -C {} 720"},
  };
  int checked = 0;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const auto image = dir / (std::string(f.name) + ".st");
    std::string make = f.make;
    // Only the first {} is replaced, so a command may name the image once. Without a placeholder,
    // find returns npos and replace throws.
    make.replace(make.find("{}"), 2, shell_quote(image.string()));
    ASSERT_TRUE(vq::testing::run_shell(make));
    populate(image);
    const auto bytes = vq::testing::read_file(image);
    ASSERT_TRUE(bytes);
    const FileMap ours = tree_of(*bytes);
    // Two independent readers of the same image must agree on names, folders and contents.
    EXPECT_EQ(ours, mcopy_tree(image, dir));
    // A fixed count of 8 - 1 + 3 = 10 also catches the case where both maps lack the same entry.
    EXPECT_EQ(ours.size(), files.size() - 1 + 3);  // GAP.BIN deleted; three folders
    ++checked;
  }

  // zip2st packs a folder into an image of its own choosing.
  std::filesystem::create_directories(dir / "tree" / "AUTO");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ASSERT_TRUE(vq::testing::write_file(dir / "tree" / "AUTO" / "MINIMAL.PRG", minimal));
  ASSERT_TRUE(vq::testing::write_file(dir / "tree" / "README.TXT", testing::pattern(3000, 5)));
  const auto zipped = dir / "zipped.st";
  // The command runs inside the scratch folder so that tree/ can be given as a relative path; the
  // output path already contains that folder.
  ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(dir.path().string()) + " && zip2st tree/ " +
                                     shell_quote(zipped.string())));
  const auto bytes = vq::testing::read_file(zipped);
  ASSERT_TRUE(bytes);
  const FileMap ours = tree_of(*bytes);
  EXPECT_EQ(ours, mcopy_tree(zipped, dir));
  ASSERT_TRUE(ours.contains("AUTO/MINIMAL.PRG"));
  EXPECT_TRUE(ours.at("AUTO/MINIMAL.PRG") == minimal);
  ++checked;
  // Three formatted images and the one from zip2st.
  EXPECT_EQ(checked, 4);
}

// The corpus floppies through mcopy, and the same after damage that the
// reader mends: the BPB's FAT count and the whole boot sector's tail.
TEST(Fat12Oracle, CorpusFloppiesMatchMcopyAlsoWhenDamaged) {
  VQ_REQUIRE_TOOL("mcopy");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  int found = 0;
  for (const char* name : {"bootauto", "bootdesk"}) {
    SCOPED_TRACE(name);
    VQ_LOAD_CORPUS_GZ(image, std::string("hatari-tests/tosboot/") + name + ".st.gz");
    ++found;
    const auto path = dir / "x.st";
    ASSERT_TRUE(vq::testing::write_file(path, image));
    // The expected tree is taken once, from the undamaged image. The damaged copies below go only
    // to the reader, so mcopy does not have to cope with them.
    const FileMap expected = mcopy_tree(path, dir);
    EXPECT_EQ(tree_of(image), expected);

    ByteVec one_fat = image;
    // Offset 16 is the boot sector's FAT count. Both FATs are still on the disk; a reader that
    // believed the 1 would look for the root directory too early and find other files.
    one_fat[16] = 1;
    EXPECT_EQ(tree_of(one_fat), expected);
    // A new copy of the original, so that this image has the extra sector but not the changed FAT
    // count.
    ByteVec padded = image;
    padded.resize(image.size() + 512, 0);
    EXPECT_EQ(tree_of(padded), expected);
  }
  EXPECT_EQ(found, 2);
}

using vq::testing::mdir_free_bytes;

// Free space as mdir states it, in bytes: free clusters times sectors per cluster times bytes per
// sector. The product starts as a 64-bit value so that it cannot overflow a narrower type. If
// statistics or geometry are missing, the result is 0 and nothing is dereferenced.
std::uint64_t free_bytes(const ByteVec& image) {
  const auto stats = fat12_stats(image);
  EXPECT_TRUE(stats) << stats.error().message();
  const auto g = read_fat12_geometry(image);
  if (!stats || !g) return 0;
  return std::uint64_t{stats->free_clusters} * g->sectors_per_cluster * g->bytes_per_sector;
}

TEST(Fat12Oracle, FreeSpaceOfTheCorpusFloppiesMatchesMdir) {
  VQ_REQUIRE_TOOL("mdir");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  // bootauto: 343 free clusters of 1,024 bytes.
  const struct {
    const char* name;
    // Set where the figure is known beforehand, 343 * 1,024 = 351,232; the other floppies are
    // compared with mdir only.
    std::optional<std::uint64_t> free;
  } cases[] = {
      {"bootauto", 351232},
      {"bootdesk", std::nullopt},
      {"blank-a", std::nullopt},
  };
  int found = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_LOAD_CORPUS_GZ(image, std::string("hatari-tests/tosboot/") + c.name + ".st.gz");
    ++found;
    const auto path = dir / "x.st";
    ASSERT_TRUE(vq::testing::write_file(path, image));
    const auto stats = fat12_stats(image);
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(free_bytes(image), mdir_free_bytes(path));
    if (c.free) {
      EXPECT_EQ(free_bytes(image), *c.free);
    }
    // The three groups cover the volume without overlap, so a cluster counted twice or left out
    // breaks the sum.
    EXPECT_EQ(stats->free_clusters + stats->allocated_clusters + stats->bad_clusters, stats->total_clusters);
    EXPECT_EQ(stats->lost_clusters, 0);
    EXPECT_EQ(stats->cross_linked_clusters, 0);
    EXPECT_EQ(stats->short_chains, 0u);
    // The value is optional: comparing it with true also fails when there is no second copy to
    // compare.
    EXPECT_EQ(stats->fat_copies_match, true);
    EXPECT_EQ(stats->beyond_filesystem_bytes, 0u);
    EXPECT_FALSE(stats->bpb_sector_mismatch);
  }
  EXPECT_EQ(found, 3);
}

// Every image the writer makes passes fsck.fat, lists and extracts with
// mtools as exactly the tree it was given, and has the free space mdir sees.
TEST(Fat12Oracle, WrittenImagesPassFsckAndExtractWithMcopy) {
  VQ_REQUIRE_TOOL("mcopy");
  VQ_REQUIRE_TOOL("mdir");
  VQ_REQUIRE_TOOL("fsck.fat");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  // Shorthand for a file node. The seed picks the contents, so nodes with the same size and seed
  // are equal, which the desktop and boot disk cases depend on.
  const auto node = [](std::string name, std::size_t size, int seed) {
    return Fat12Node{Fat12Node::Kind::File, std::move(name), testing::pattern(size, static_cast<std::uint8_t>(seed)),
                     {}};
  };
  const auto folder = [](std::string name, std::vector<Fat12Node> children) {
    return Fat12Node{Fat12Node::Kind::Directory, std::move(name), {}, std::move(children)};
  };
  std::vector<Fat12Node> many;
  // 112 files fill the 112 root slots of the 720 KB format, so this tree can only be written
  // without a label, which would need a slot of its own. Sizes grow by 13 bytes, and from F79
  // (1,028 bytes) on a file takes two clusters.
  for (int i = 0; i < 112; ++i) many.push_back(node(fmt::format("F{}.DAT", i), 1 + i * 13, i));
  std::vector<Fat12Node> wide;
  // 40 files plus "." and ".." need 42 * 32 = 1,344 bytes, so the folder itself spans two clusters
  // of 1,024 bytes.
  for (int i = 0; i < 40; ++i) wide.push_back(node(fmt::format("W{}", i), 700, i));
  const std::vector<Fat12Node> tree = {
      node("readme.txt", 1025, 1), node("EMPTY.BIN", 0, 2),
      folder("DIR", {node("ONE.BIN", 1024, 3), folder("SUB", {node("DEEP.DAT", 20000, 4)}), folder("NONE", {})}),
      folder("WIDE", wide), node("LAST", 3, 5)};
  // Starts from the 720 KB values and replaces those that differ. The sizes must fit together:
  // 2,880 sectors less 1, 18 and 14 leave 2,847 clusters of one sector, whose 2,849 FAT entries
  // need 4,274 bytes, or 9 sectors.
  Fat12Geometry k1440 = standard_720k_geometry();
  k1440.root_entries = 224;
  k1440.total_sectors = 2880;
  k1440.sectors_per_fat = 9;
  k1440.sectors_per_track = 18;
  k1440.sectors_per_cluster = 1;
  k1440.media = 0xF0;

  struct Case {
    std::string name;
    // Kept as a result and not unwrapped here, so that a writer error is reported in the loop
    // under the name of its case.
    std::expected<ByteVec, Fat12Error> image;
    std::vector<Fat12Node> tree;
  };
  std::vector<Case> cases;
  cases.push_back({"empty, no label", format_fat12_image(standard_720k_geometry(), {}, std::nullopt), {}});
  cases.push_back({"tree with a label", format_fat12_image(standard_720k_geometry(), tree, "oracle"), tree});
  cases.push_back({"full root, no label", format_fat12_image(standard_720k_geometry(), many, std::nullopt), many});
  // 713 * 1,024 bytes take every data cluster, so the last cluster is used and the free space is
  // 0.
  cases.push_back({"every cluster used", format_fat12_image(standard_720k_geometry(), {node("ALL", 713 * 1024, 6)},
                                                            std::nullopt),
                   {node("ALL", 713 * 1024, 6)}});
  cases.push_back({"1.44 MB", format_fat12_image(k1440, tree, "HIGH"), tree});
  cases.push_back({"desktop disk", build_desktop_disk(testing::pattern(340, 7)), {node("EMUDESK.INF", 340, 7)}});
  // The loader's two inputs must turn up as EMUDESK.INF in the root and VBOOT.PRG in AUTO, with
  // the bytes passed in.
  cases.push_back({"boot disk", build_boot_disk(testing::pattern(8761, 8), testing::pattern(340, 7)),
                   {node("EMUDESK.INF", 340, 7), folder("AUTO", {node("VBOOT.PRG", 8761, 8)})}});
  const auto hd = build_atari_hd_image(tree, 4000, "PART");
  ASSERT_TRUE(hd) << hd.error().message();
  // Without its root sector the partition is an ordinary FAT12 volume, which fsck.fat and mtools
  // can open like a floppy. The image is asserted first because its bytes are used here.
  cases.push_back({"hard-disk partition", ByteVec(hd->begin() + 512, hd->end()), tree});

  int checked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.image) << c.image.error().message();
    const auto path = dir / "w.st";
    ASSERT_TRUE(vq::testing::write_file(path, *c.image));
    // -n makes fsck.fat check without writing. The echo adds its exit status to the text, since
    // the output is what gets examined below.
    const auto fsck = vq::testing::shell_output("fsck.fat -n " + shell_quote(path.string()) + " 2>&1; echo \"rc=$?\"");
    ASSERT_TRUE(fsck);
    const std::string report(fsck->begin(), fsck->end());
    if (report.find("rc=0") == std::string::npos) {
      // An unlabelled volume carries the writer's name in its boot sector
      // only; fsck.fat notes that no root entry matches it. That note, and
      // nothing else, is allowed for such volumes.
      EXPECT_EQ(report.find("Label in boot sector is 'VORLIX', but there is no volume label in root directory."),
                report.find("Label in boot sector"))
          << report;
      // The comparison above also holds when neither text is found, as both searches then give
      // npos. This line makes sure that the note is really there.
      EXPECT_NE(report.find("Label in boot sector"), std::string::npos) << report;
      EXPECT_EQ(report.find("FATs differ"), std::string::npos) << report;
      // The number of lines, the rc line included, is fixed so that any further complaint from
      // fsck.fat makes the test fail.
      EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7) << report;
      EXPECT_NE(report.find("rc=1"), std::string::npos) << report;
    }
    FileMap expected;
    flatten(c.tree, "", expected);
    // Names are expected in upper case on the disk: readme.txt in the tree is looked for as
    // README.TXT. Only a to z are changed, so digits, dots and slashes in the paths stay as they
    // are.
    FileMap upper;
    for (const auto& [name, bytes] : expected) {
      std::string up = name;
      for (char& ch : up) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
      upper[up] = bytes;
    }
    // On an empty volume the pattern '::*' has nothing to match, so mcopy is not run. The reader
    // below must still return an empty tree.
    if (!upper.empty()) {
      EXPECT_EQ(mcopy_tree(path, dir), upper);
    }
    EXPECT_EQ(tree_of(*c.image), upper);
    // For the case that uses every cluster both sides must be 0; elsewhere this catches clusters
    // that the writer marked but did not need.
    EXPECT_EQ(free_bytes(*c.image), mdir_free_bytes(path));
    const auto stats = fat12_stats(*c.image);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->lost_clusters, 0);
    EXPECT_EQ(stats->cross_linked_clusters, 0);
    EXPECT_EQ(stats->fat_copies_match, true);
    ++checked;
  }
  // One for each case added above; a smaller number means that the loop was left early.
  EXPECT_EQ(checked, 8);
}

// The hatari package's hard-disk maker writes a PC partition table: it must
// not be read as an Atari root sector.
TEST(Fat12Oracle, PcPartitionedDiskIsNoAtariRootSector) {
  VQ_REQUIRE_TOOL("atari-hd-image");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto path = dir / "hd.img";
  // The tool runs inside the scratch folder because the image is given as a bare file name.
  ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(dir.path().string()) + " && atari-hd-image 8 hd.img"));
  const auto image = vq::testing::read_file(path);
  ASSERT_TRUE(image);
  // Asserted because the signature bytes at 510 and 511 are read next.
  ASSERT_GE(image->size(), 512u);
  EXPECT_EQ((*image)[510], 0x55);
  EXPECT_EQ((*image)[511], 0xAA);
  // Checking the signature first shows that the disk really is PC-partitioned, so that the refusal
  // here is about such a table and not about a failed or empty file.
  EXPECT_FALSE(read_atari_hd_partitions(*image));
}

}  // namespace
}  // namespace vq::fat12
