// A linked program runs: two assembler objects, a cross-object branch and
// absolute references into text, data and bss, linked into a GEMDOS
// program that creates a file under EmuTOS in Hatari and writes known
// bytes to it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vq/link/lib.hpp"
#include "vq/testing/hatari.hpp"
#include "vq/testing/tools.hpp"

namespace vq::link {
namespace {

using vq::testing::ScratchFolder;
using vq::testing::shell_quote;

// Fcreate "C:\OUT.DAT", write the payload through a routine of the other
// object, Fclose, Pterm0.
constexpr const char* kMainS = R"(
        .text
        .globl  _start
_start: lea     _start+2(%pc),%a0
        move.l  %a0,pc_address
        move.w  #0,-(%sp)
        pea     fname
        move.w  #0x3C,-(%sp)
        trap    #1
        addq.l  #8,%sp
        move.w  %d0,handle
        bsr.w   write_payload
        move.w  handle,-(%sp)
        move.w  #0x3E,-(%sp)
        trap    #1
        addq.l  #4,%sp
        clr.w   -(%sp)
        trap    #1
        .data
fname:  .asciz  "C:\\OUT.DAT"
        .bss
        .globl  handle
handle: .skip   2
)";

// The payload ends with a pointer the loader relocated and the address
// the program computed for the same place at run time: equal when the
// fixup table is right.
constexpr const char* kPayloadS = R"(
        .text
        .globl  write_payload
write_payload:
        pea     payload
        move.l  #payload_end-payload,-(%sp)
        move.w  handle,-(%sp)
        move.w  #0x40,-(%sp)
        trap    #1
        lea     12(%sp),%sp
        rts
        .data
payload: .ascii "linked by vq-link!\r\n"
        .long   _start+2
        .globl  pc_address
pc_address: .long 0
payload_end:
)";

std::vector<std::uint8_t> assemble(const ScratchFolder& dir, std::string_view name, std::string_view source) {
  const auto src = dir / (std::string(name) + ".s");
  const auto obj = dir / (std::string(name) + ".o");
  EXPECT_TRUE(vq::testing::write_file(src, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  EXPECT_TRUE(vq::testing::run_shell(
      fmt::format("m68k-linux-gnu-as -m68000 {} -o {}", shell_quote(src.string()), shell_quote(obj.string()))));
  return vq::testing::read_file(obj).value_or(std::vector<std::uint8_t>{});
}

TEST(LinkedProgram, RunsUnderEmuTos) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("hatari");
  VQ_REQUIRE_TOOL("timeout");
  VQ_REQUIRE_CORPUS();
  ASSERT_TRUE(std::filesystem::is_regular_file(vq::testing::hatari_rom())) << vq::testing::hatari_rom();
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto main_o = assemble(dir, "main", kMainS);
  const auto payload_o = assemble(dir, "payload", kPayloadS);
  const std::vector<LinkInput> inputs{{"main.o", main_o, false}, {"payload.o", payload_o, false}};
  LinkOptions options;
  options.symbol_table = 3;
  const auto linked = link_objects(inputs, options);
  ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());

  const auto drive = dir / "c";
  const auto home = dir / "home";
  std::filesystem::create_directories(drive);
  std::filesystem::create_directories(home);
  ASSERT_TRUE(vq::testing::write_file(drive / "PROG.PRG", linked->output.image));
  // No port is named and HOME holds no configuration: the program leaves a
  // file and writes to no port.
  const std::string command = vq::testing::hatari_command(
      {.home = home, .drive = drive, .run_vbls = 500, .log = dir / "hatari.log"});
  // The exit status tells nothing about the program; the file it leaves does.
  static_cast<void>(std::system(command.c_str()));
  const auto written = vq::testing::read_file(drive / "OUT.DAT");
  ASSERT_TRUE(written) << "the program left no OUT.DAT";
  const std::string text = "linked by vq-link!\r\n";
  ASSERT_EQ(written->size(), text.size() + 8);
  EXPECT_EQ(std::string(written->begin(), written->begin() + static_cast<std::ptrdiff_t>(text.size())), text);
  const std::vector<std::uint8_t> relocated(written->begin() + static_cast<std::ptrdiff_t>(text.size()),
                                            written->begin() + static_cast<std::ptrdiff_t>(text.size()) + 4);
  const std::vector<std::uint8_t> computed(written->end() - 4, written->end());
  EXPECT_EQ(relocated, computed);
  EXPECT_NE(relocated, (std::vector<std::uint8_t>{0, 0, 0, 2}));  // the value as linked, before loading
}

}  // namespace
}  // namespace vq::link
