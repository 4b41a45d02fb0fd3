// The reader against real images (the corpus floppies) and against mtools,
// dosfstools and hatari's zip2st, which make more images and extract their
// files for comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "floppy_builder.hpp"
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
      out[prefix + n.name + "/"] = {};
      flatten(n.children, prefix + n.name + "/", out);
    } else {
      out[prefix + n.name] = n.data;
    }
  }
}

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
  std::filesystem::remove_all(out_dir);
  std::filesystem::create_directories(out_dir);
  EXPECT_TRUE(vq::testing::run_shell("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i " + shell_quote(image.string()) +
                                     " '::*' " + shell_quote(out_dir.string())));
  FileMap out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out_dir)) {
    const std::string rel = std::filesystem::relative(e.path(), out_dir).generic_string();
    if (e.is_directory()) {
      out[rel + "/"] = {};
    } else {
      out[rel] = vq::testing::read_file(e.path()).value_or(ByteVec{});
    }
  }
  return out;
}

std::string mtools(std::string_view command, const std::filesystem::path& image) {
  return "MTOOLS_SKIP_CHECK=1 " + std::string(command) + " -i " + shell_quote(image.string()) + " ";
}

struct CorpusFile {
  std::string path;
  std::size_t size;
};

TEST(Fat12Corpus, BootFloppiesHoldTheirFiles) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const struct {
    const char* image;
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
    const FileMap files = tree_of(image);
    for (const auto& f : c.files) {
      ASSERT_TRUE(files.contains(f.path)) << f.path;
      EXPECT_EQ(files.at(f.path).size(), f.size) << f.path;
    }
    for (const char* prg : {"MINIMAL.PRG", "AUTO/MINIMAL.PRG"}) {
      if (files.contains(prg)) {
        EXPECT_TRUE(files.at(prg) == minimal) << prg;
      }
    }
  }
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
  const auto populate = [&](const std::filesystem::path& image) {
    ASSERT_TRUE(vq::testing::run_shell(mtools("mmd", image) + "::DIR ::DIR/SUB ::EMPTYDIR"));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [path, size] = files[i];
      const auto src = dir / ("src" + std::to_string(i));
      ASSERT_TRUE(vq::testing::write_file(src, testing::pattern(size, static_cast<std::uint8_t>(i * 31))));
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
    make.replace(make.find("{}"), 2, shell_quote(image.string()));
    ASSERT_TRUE(vq::testing::run_shell(make));
    populate(image);
    const auto bytes = vq::testing::read_file(image);
    ASSERT_TRUE(bytes);
    const FileMap ours = tree_of(*bytes);
    EXPECT_EQ(ours, mcopy_tree(image, dir));
    EXPECT_EQ(ours.size(), files.size() - 1 + 3);  // GAP.BIN deleted; three folders
    ++checked;
  }

  // zip2st packs a folder into an image of its own choosing.
  std::filesystem::create_directories(dir / "tree" / "AUTO");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ASSERT_TRUE(vq::testing::write_file(dir / "tree" / "AUTO" / "MINIMAL.PRG", minimal));
  ASSERT_TRUE(vq::testing::write_file(dir / "tree" / "README.TXT", testing::pattern(3000, 5)));
  const auto zipped = dir / "zipped.st";
  ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(dir.path().string()) + " && zip2st tree/ " +
                                     shell_quote(zipped.string())));
  const auto bytes = vq::testing::read_file(zipped);
  ASSERT_TRUE(bytes);
  const FileMap ours = tree_of(*bytes);
  EXPECT_EQ(ours, mcopy_tree(zipped, dir));
  ASSERT_TRUE(ours.contains("AUTO/MINIMAL.PRG"));
  EXPECT_TRUE(ours.at("AUTO/MINIMAL.PRG") == minimal);
  ++checked;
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
    const FileMap expected = mcopy_tree(path, dir);
    EXPECT_EQ(tree_of(image), expected);

    ByteVec one_fat = image;
    one_fat[16] = 1;
    EXPECT_EQ(tree_of(one_fat), expected);
    ByteVec padded = image;
    padded.resize(image.size() + 512, 0);
    EXPECT_EQ(tree_of(padded), expected);
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace vq::fat12
