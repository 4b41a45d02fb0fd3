// Archives written at test time by real archivers, opened and extracted
// through the one container entry point.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vq/pack/archive.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vq::testing::shell_quote;

// Repeatable data that packs only in part: of each 64 bytes, the first 40 come from a linear
// congruential generator and the other 24 cycle through 'a' to 'g'. At i = 40, 40 % 7 is 5, which
// gives 'f'.
Bytes noise(std::size_t n) {
  Bytes out;
  std::uint32_t x = 0x12345678;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    out.push_back(static_cast<std::uint8_t>(i % 64 < 40 ? (x >> 16) : 'a' + i % 7));
  }
  return out;
}

TEST(ContainerOracle, RealArchiversOfEveryKind) {
  VQ_REQUIRE_TOOL("zip");
  VQ_REQUIRE_TOOL("arc");
  VQ_REQUIRE_TOOL("arj");
  VQ_REQUIRE_TOOL("jlha");
  VQ_REQUIRE_TOOL("java");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const fs::path in = tmp / "in";
  fs::create_directories(in / "sub");
  // The keys are paths relative to `in`, the form in which the archivers record names, so they
  // also serve to look up the extracted members.
  const std::map<std::string, Bytes> files = {{"TEXT.TXT", text}, {"sub/DATA.BIN", noise(30000)}};
  for (const auto& [name, data] : files) ASSERT_TRUE(vq::testing::write_file(in / name, data));
  // Only the zip command names the link, and its -y stores the link itself instead of the file it
  // points to.
  fs::create_symlink("TEXT.TXT", in / "LINK");

  const struct {
    const char* tool;
    int kind;  // index of the archive in the container
    const char* command;
    // How many directory entries the tool records: zip and jlha are given the folder `sub`, while
    // arc and arj are given files only.
    std::size_t directories;
  } rows[] = {
      {"zip", 1, "zip -q -r -y {} TEXT.TXT sub LINK", 1},
      {"arc", 3, "cp sub/DATA.BIN DATA.BIN && arc a {} TEXT.TXT DATA.BIN", 0},
      {"jlha", 0, "jlha a {} TEXT.TXT sub", 1},
      {"arj", 2, "arj a -y {} TEXT.TXT sub/DATA.BIN", 0},
  };
  int opened = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tool);
    const fs::path out = tmp / (std::string("out.") + r.tool);
    std::string cmd = r.command;
    // The archive goes next to `in`, not inside it, so no tool can pack its own output.
    cmd.replace(cmd.find("{}"), 2, shell_quote(out.string()));
    // The arc row leaves a copy of DATA.BIN in `in`. Later rows name their inputs one by one, so
    // the copy doesn't get into their archives.
    ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(in.string()) + " && " + cmd)) << cmd;
    const auto bytes = vq::testing::read_file(out);
    ASSERT_TRUE(bytes);
    const auto container = open_archive_container(*bytes);
    ASSERT_TRUE(container.has_value()) << container.error().message();
    EXPECT_EQ(static_cast<int>(container->archive.index()), r.kind);
    const auto members = extract_archive_members(*container, std::nullopt, 1 << 24);
    ASSERT_TRUE(members.has_value()) << members.error().message();
    std::size_t directories = 0;
    std::size_t compared = 0;
    for (const ExtractedMember& m : *members) {
      SCOPED_TRACE(m.entry.name);
      // Directories and links are counted or checked here and skipped, since `files` has no entry
      // for them.
      if (m.entry.directory) {
        ++directories;
        EXPECT_TRUE(m.data.empty());
        continue;
      }
      if (m.entry.symlink) {
        EXPECT_EQ(m.entry.name, "LINK");
        EXPECT_EQ(std::string(m.data.begin(), m.data.end()), "TEXT.TXT");
        continue;
      }
      // arc keeps the base name only.
      std::string name = m.entry.name;
      if (!files.contains(name) && files.contains("sub/" + name)) name = "sub/" + name;
      ASSERT_TRUE(files.contains(name));
      EXPECT_TRUE(m.data == files.at(name));
      ++compared;
    }
    // Without this count, an archive that lost a member would pass, because the loop checks only
    // what was extracted.
    EXPECT_EQ(compared, files.size());
    EXPECT_EQ(directories, r.directories);
    ++opened;
  }
  EXPECT_EQ(opened, 4);
}

}  // namespace
}  // namespace vq::pack
