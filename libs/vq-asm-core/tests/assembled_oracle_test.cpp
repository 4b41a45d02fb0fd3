// Whole sources through the assembler against GNU as for m68k: the flat
// image of a text-only data source equals the text section GNU as writes,
// and the ELF object's sections and common symbols read as GNU as's own do.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using vq::testing::ScratchFolder;
using vq::testing::shell_quote;

// Data only, sizes of .fill at most 4 (GNU as widens larger ones to 8).
constexpr std::string_view kDataSource =
    "\t.byte 1,2,3\n"
    "\t.word 0x1234\n"
    "\t.long 0x89abcdef\n"
    "\t.fill 2,3,0x123456\n"
    "\t.fill 3,1,0x1ff\n"
    "\t.fill 1,4,-2\n"
    "\t.skip 3\n"
    "\t.byte 9\n";

constexpr std::string_view kObjectSource =
    "\t.data\n"
    "\t.word 0x1234\n"
    "\t.fill 2,2,7\n"
    "\t.section .rodata,\"a\"\n"
    "\t.long 0x01020304\n"
    "\t.text\n"
    "\t.lcomm buf,16\n"
    "\t.comm cbuf,32\n";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string run(const std::string& command) {
  const auto out = vq::testing::shell_output("(" + command + " 2>&1)");
  EXPECT_TRUE(out) << command;
  return out ? std::string(out->begin(), out->end()) : std::string();
}

// GNU as's object of the source, and one section of an object as a flat
// binary.
std::filesystem::path gnu_object(const ScratchFolder& dir, std::string_view source) {
  const auto src = dir / "t.s";
  const auto obj = dir / "gas.o";
  EXPECT_TRUE(vq::testing::write_file(src, bytes_of(source)));
  EXPECT_TRUE(vq::testing::run_shell(
      fmt::format("m68k-linux-gnu-as -m68000 -o {} {}", shell_quote(obj.string()), shell_quote(src.string()))));
  return obj;
}

std::vector<std::uint8_t> section_binary(const ScratchFolder& dir, const std::filesystem::path& object,
                                         std::string_view section) {
  const auto out = dir / fmt::format("{}.bin", object.stem().string());
  EXPECT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-objcopy -O binary -j {} {} {}", section,
                                                 shell_quote(object.string()), shell_quote(out.string()))));
  return vq::testing::read_file(out).value_or(std::vector<std::uint8_t>{});
}

TEST(AssembledOracle, FlatImageOfDataEqualsGnuAsText) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Gas;
  o.output_kind = AsmOutputKind::Raw;
  const auto ours = assemble_source(kDataSource, "t.s", o);
  ASSERT_TRUE(ours) << ours.error().front().message;
  EXPECT_EQ(*ours, section_binary(dir, gnu_object(dir, kDataSource), ".text"));
}

// Bytes as hexadecimal pairs, a blank after every second one.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{:02X}{}", bytes[i], i % 2 == 1 ? " " : "");
  return out;
}

// Whole programs of code: labels before and after their use, branches and
// PC-relative operands across them, a jump table of differences, and data
// between the code. Every size is written, so that neither side has a form
// to choose and the flat image is GNU as's text byte for byte.
TEST(AssembledOracle, FlatImageOfCodeEqualsGnuAsText) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct Case {
    const char* name;
    const char* cpu;  // GNU as's processor switch; ours follows the .cpu line
    std::string source;
  };
  const Case cases[] = {
      {"loop and table", "-m68000",
       vq::testing::lines({"\t.text", "start:", "\tlea table(%pc),%a0", "\tmoveq #3,%d0", "loop:",
                           "\tmove.w (%a0)+,%d1", "\tjsr (start,%pc,%d1.w)", "\tdbra %d0,loop",
                           "\tbra.w done", "table:", "\t.word start-table,loop-table,done-table,0",
                           "msg:", "\t.ascii \"a;b\"", "\t.byte 10,0", "\t.even", "done:",
                           "\tmovem.l %d0-%d2/%a0/%a6,-(%sp)", "\tmove.w #done-msg,%d3", "\taddq.l #1,%d3",
                           "\tbne.s start", "\trts"})},
      {"68020 modes", "-m68020",
       vq::testing::lines({"\t.cpu 68020", "\t.text", "here:", "\tmove.l (8,%a0,%d1.l*4),%d2",
                           "\tmove.w ([4,%a1],%d0.w*2,6),%d3", "\tbfextu %d0{#4:#12},%d1", "\tmuls.l %d2,%d3:%d4",
                           "\tbra.l here", "\tcmp2.w (%a0),%d5", "\textb.l %d6", "\trtd #8"})},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    ASSERT_TRUE(dir.ok());
    AsmOptions o = testing::fully_optimised();
    o.dialect = AsmDialect::Gas;
    o.output_kind = AsmOutputKind::Raw;
    const auto ours = assemble_source(c.source, "t.s", o);
    ASSERT_TRUE(ours) << c.name << ": " << ours.error().front().message;
    const auto src = dir / "t.s";
    const auto obj = dir / "gas.o";
    ASSERT_TRUE(vq::testing::write_file(src, bytes_of(c.source)));
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-as {} -o {} {}", c.cpu, shell_quote(obj.string()),
                                                   shell_quote(src.string()))))
        << c.name;
    EXPECT_EQ(hex(*ours), hex(section_binary(dir, obj, ".text"))) << c.name;
  }
}

TEST(AssembledOracle, ObjectSectionsAndCommonsReadAsGnuAsOnes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Gas;
  const auto ours = assemble_source_full(kObjectSource, "t.s", o);
  ASSERT_TRUE(ours) << ours.error().front().message;
  const auto path = dir / "ours.o";
  ASSERT_TRUE(vq::testing::write_file(path, ours->bytes));
  const auto gas = gnu_object(dir, kObjectSource);
  for (const char* section : {".data", ".rodata"}) {
    EXPECT_EQ(section_binary(dir, path, section), section_binary(dir, gas, section)) << section;
  }
  const std::string symbols = run("m68k-linux-gnu-readelf -s -W " + shell_quote(path.string()));
  const std::string sections = run("m68k-linux-gnu-readelf -S -W " + shell_quote(path.string()));
  EXPECT_EQ(symbols.find("Warning"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find("32 OBJECT  GLOBAL DEFAULT  COM cbuf"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find("LOCAL  DEFAULT    3 buf"), std::string::npos) << symbols;
  // The .lcomm buffer is BSS space: 16 bytes, as GNU as's .bss.
  const std::string gas_sections = run("m68k-linux-gnu-readelf -S -W " + shell_quote(gas.string()));
  const auto bss_size = [](const std::string& table) {
    const std::size_t at = table.find(" .bss ");
    return at == std::string::npos ? std::string() : table.substr(at, 60);
  };
  EXPECT_NE(bss_size(sections).find("000010"), std::string::npos) << sections;
  EXPECT_NE(bss_size(gas_sections).find("000010"), std::string::npos) << gas_sections;
}

}  // namespace
}  // namespace vq::assembler
