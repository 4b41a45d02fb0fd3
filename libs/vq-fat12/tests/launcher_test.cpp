// The AUTO-folder launcher: its code by the options asked for, GNU objdump's
// reading of that code, and the boot disk it goes on as mtools sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vq/fat12/launcher.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::fat12 {
namespace {

using ByteVec = std::vector<std::uint8_t>;
using vq::testing::shell_quote;

Bytes bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

bool contains(const ByteVec& hay, std::initializer_list<std::uint8_t> needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

std::uint32_t text_size(const ByteVec& program) {
  return (std::uint32_t{program[2]} << 24) | (std::uint32_t{program[3]} << 16) | (std::uint32_t{program[4]} << 8) |
         program[5];
}

bool ends_with(const ByteVec& program, std::string_view tail) {
  return program.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), program.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

TEST(Launcher, CodeByOption) {
  struct Case {
    const char* what;
    ByteVec program;
    std::uint32_t text;
    bool drive, directory, setscreen, vsetmode;
    std::string_view strings_end;  // the last bytes of the program
  };
  // Text sizes: 66 bytes of code that is always there (Mshrink 28, Pexec and
  // Pterm0 38), Dsetdrv 12, Dsetpath 14, Setscreen 26, VsetMode 12, then the
  // path and its NUL, the tail's length byte, bytes and NUL, the folder and its NUL.
  const Case cases[] = {
      {"a bare name: no drive, no directory", build_launcher(bytes_of("RUN.PRG")), 76, false, false, false, false,
       std::string_view("RUN.PRG\0\0\0", 10)},
      {"a drive root: drive code only", build_launcher_with_tail_set_path(bytes_of("A:\\RUN.PRG"), {}), 91, true,
       false, false, false, std::string_view("A:\\RUN.PRG\0\0\0", 13)},
      {"a folder: drive 3 and the folder", build_launcher_with_tail_set_path(bytes_of("D:\\GAMES\\RUN.PRG"),
                                                                             bytes_of("-x")),
       122, true, true, false, false, std::string_view("\x02-x\0D:\\GAMES\0", 13)},
      {"a lower-case drive letter", build_launcher(bytes_of("c:RUN.PRG")), 90, true, false, false, false, {}},
      {"the folder only when asked", build_launcher_with_tail(bytes_of("D:\\GAMES\\RUN.PRG"), {}), 97, true, false,
       false, false, std::string_view("RUN.PRG\0\0\0", 10)},
      {"resolution flag 1 calls Setscreen",
       build_launcher_with_resolution(bytes_of("RUN.PRG"), {}, {.flag = 1, .value = 2}), 102, false, false, true,
       false, {}},
      {"resolution flag 2 calls nothing",
       build_launcher_with_resolution_set_path(bytes_of("RUN.PRG"), {}, {.flag = 2, .value = 2}), 76, false, false,
       false, false, {}},
      {"a video mode calls VsetMode", build_launcher_with_video_mode(bytes_of("RUN.PRG"), {}, 0x1234), 88, false,
       false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteVec& p = c.program;
    ASSERT_GE(p.size(), 28u);
    EXPECT_EQ(p[0], 0x60);
    EXPECT_EQ(p[1], 0x1A);
    EXPECT_EQ(text_size(p), c.text);
    EXPECT_EQ(p.size(), 28u + c.text) << "text only";
    EXPECT_TRUE(std::all_of(p.begin() + 6, p.begin() + 27, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(p[27], 1) << "absolute";
    EXPECT_EQ(contains(p, {0x3F, 0x3C, 0x00, 0x0E, 0x4E, 0x41}), c.drive);
    EXPECT_EQ(contains(p, {0x3F, 0x3C, 0x00, 0x3B, 0x4E, 0x41}), c.directory);
    EXPECT_EQ(contains(p, {0x3F, 0x3C, 0x00, 0x05, 0x4E, 0x4E}), c.setscreen);
    EXPECT_EQ(contains(p, {0x3F, 0x3C, 0x00, 0x58, 0x4E, 0x4E}), c.vsetmode);
    if (!c.strings_end.empty()) {
      EXPECT_TRUE(ends_with(p, c.strings_end));
    }
  }
  EXPECT_EQ(build_launcher(bytes_of("RUN.PRG")).size(), 104u);
  const ByteVec d = build_launcher_with_tail_set_path(bytes_of("D:\\GAMES\\RUN.PRG"), {});
  EXPECT_TRUE(contains(d, {0x3F, 0x3C, 0x00, 0x03, 0x3F, 0x3C, 0x00, 0x0E})) << "Dsetdrv(3)";
}

// objdump's lines of a headerless 68000 image: (offset, mnemonic, operands).
struct Line {
  std::uint32_t at;
  std::string mnemonic;
  std::string operands;
};

std::vector<Line> objdump_lines(const std::filesystem::path& image) {
  const auto out = vq::testing::shell_output("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
                                             shell_quote(image.string()));
  std::vector<Line> lines;
  if (!out) return lines;
  std::istringstream in(std::string(out->begin(), out->end()));
  for (std::string line; std::getline(in, line);) {
    // "  1c:\t3f3c 0003      \tmovew #3,%sp@-"
    const auto colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const auto tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    const std::string insn = line.substr(tab + 1);
    const auto space = insn.find(' ');
    std::string operands = space == std::string::npos ? std::string() : insn.substr(space + 1);
    operands.erase(0, operands.find_first_not_of(' '));
    try {
      lines.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16)),
                       insn.substr(0, space), operands});
    } catch (const std::exception&) {
    }
  }
  return lines;
}

TEST(Launcher, ObjdumpReadsTheInstructionList) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const std::string path = "D:\\GAMES\\RUN.PRG";
  const ByteVec program = build_launcher_program(bytes_of(path), bytes_of("-x"), {.flag = 1, .value = 2}, 0x1234,
                                                 true);
  const ByteVec text(program.begin() + 28, program.end());
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(vq::testing::write_file(dir / "launcher.bin", text));
  const auto lines = objdump_lines(dir / "launcher.bin");

  const std::vector<std::string> code = {
      "moveal", "lea",   "movel", "movel", "clrw", "movew", "trap",  "lea",   // Mshrink
      "movew",  "movew", "trap",  "addql",                                     // Dsetdrv
      "lea",    "movel", "movew", "trap",  "addql",                            // Dsetpath
      "movew",  "movel", "movel", "movew", "trap",  "lea",                     // Setscreen
      "movew",  "movew", "trap",  "addql",                                     // VsetMode
      "lea",    "lea",   "movel", "movel", "movel", "movew", "movew", "trap", "lea",  // Pexec
      "movew",  "trap"};                                                       // Pterm0
  ASSERT_GE(lines.size(), code.size());
  for (std::size_t i = 0; i < code.size(); ++i) EXPECT_EQ(lines[i].mnemonic, code[i]) << "line " << i;
  EXPECT_EQ(lines[2].operands, "#8192,%sp@-");
  EXPECT_EQ(lines[8].operands, "#3,%sp@-");

  // Each PC-relative load points at its string: the folder, the path and the
  // command tail's length byte.
  const std::string strings(text.begin(), text.end());
  const auto target = [&](std::size_t i) -> std::size_t {
    const std::string& ops = lines[i].operands;
    const auto at = ops.find("%pc@(0x");
    EXPECT_NE(at, std::string::npos) << ops;
    return at == std::string::npos ? std::string::npos : std::stoul(ops.substr(at + 7), nullptr, 16);
  };
  EXPECT_EQ(strings.substr(target(12), 9), std::string("D:\\GAMES\0", 9));
  EXPECT_EQ(strings.substr(target(27), path.size() + 1), path + '\0');
  EXPECT_EQ(strings.substr(target(28), 4), std::string("\x02-x\0", 4));
}

TEST(Launcher, BootDiskAsMtoolsSeesIt) {
  VQ_REQUIRE_TOOL("mdir");
  VQ_REQUIRE_TOOL("mcopy");
  const std::string inf = "#a000000\r\n#E 18 11\r\n";
  const auto disk = build_launcher_boot_disk_with_resolution(bytes_of("A:\\RUN.PRG"), {}, {.flag = 1, .value = 1},
                                                             bytes_of(inf));
  ASSERT_TRUE(disk) << disk.error().message();
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto image = dir / "boot.st";
  ASSERT_TRUE(vq::testing::write_file(image, *disk));
  const auto listing = vq::testing::shell_output(vq::testing::mtools("mdir", image) + "-b -/ ::");
  ASSERT_TRUE(listing);
  const std::string names(listing->begin(), listing->end());
  EXPECT_NE(names.find("::/EMUDESK.INF"), std::string::npos) << names;
  EXPECT_NE(names.find("::/AUTO/VBOOT.PRG"), std::string::npos) << names;

  ASSERT_TRUE(vq::testing::run_shell(vq::testing::mtools("mcopy", image) + "::/AUTO/VBOOT.PRG " +
                                     shell_quote((dir / "VBOOT.PRG").string())));
  EXPECT_EQ(vq::testing::read_file(dir / "VBOOT.PRG"),
            build_launcher_with_resolution(bytes_of("A:\\RUN.PRG"), {}, {.flag = 1, .value = 1}));
  ASSERT_TRUE(vq::testing::run_shell(vq::testing::mtools("mcopy", image) + "::/EMUDESK.INF " +
                                     shell_quote((dir / "EMUDESK.INF").string())));
  EXPECT_EQ(vq::testing::read_file(dir / "EMUDESK.INF"), ByteVec(inf.begin(), inf.end()));

  // Without desktop contents only the AUTO folder is on the disk.
  const auto plain = build_launcher_boot_disk(bytes_of("RUN.PRG"));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(vq::testing::write_file(image, *plain));
  const auto plain_listing = vq::testing::shell_output(vq::testing::mtools("mdir", image) + "-b -/ ::");
  ASSERT_TRUE(plain_listing);
  const std::string plain_names(plain_listing->begin(), plain_listing->end());
  EXPECT_EQ(plain_names.find("EMUDESK.INF"), std::string::npos) << plain_names;
  EXPECT_NE(plain_names.find("::/AUTO/VBOOT.PRG"), std::string::npos) << plain_names;
}

}  // namespace
}  // namespace vq::fat12
