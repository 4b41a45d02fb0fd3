// Programs the linker writes, read back by the disassembler's program
// loader: the sizes and relocations it finds are the ones the link made.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/tos_loader.hpp"
#include "vq/link/lib.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

// Assembles one small program, links it in several ways and checks that parse_tos_program finds in
// the image what the link laid out. The source is chosen so that offsets can be worked out by
// hand: .text holds 20 bytes, so far starts at 20 and the long-named routine at 26. The first test
// checks sizes, flags and relocations, the second the symbol table in two formats. Changing an
// instruction here moves the offsets that both tests spell out.
constexpr const char* kSource = R"(
        .text
        .globl  _start
_start: move.l  #table,%a0
        lea     table(%pc),%a1
        move.l  (%a0),%d0
        jsr     far
        rts
        .section .text.far,"ax"
        .globl  far
far:    move.l  #scratch,%a2
        .globl  a_rather_long_routine_name
a_rather_long_routine_name:
        rts
        .data
table:  .long   _start, far, scratch
        .word   3
        .bss
scratch: .skip  10
)";

// The object the cross assembler makes of kSource.
std::optional<std::vector<std::uint8_t>> assembled() {
  // Yields nothing if the folder, the write or the assembler fails, so callers must check the
  // result before using it. The object is returned as bytes, which leaves the caller independent
  // of the folder.
  vq::testing::ScratchFolder dir;
  const auto src = dir / "p.s";
  // The length comes from a string_view because kSource is a pointer, and it leaves out the
  // closing zero byte.
  if (!dir.ok() || !vq::testing::write_file(src, std::span(reinterpret_cast<const std::uint8_t*>(kSource),
                                                            std::string_view(kSource).size()))) {
    return std::nullopt;
  }
  if (!vq::testing::run_shell(fmt::format("m68k-linux-gnu-as -m68000 {} -o {}", vq::testing::shell_quote(src.string()),
                                          vq::testing::shell_quote((dir / "p.o").string())))) {
    return std::nullopt;
  }
  return vq::testing::read_file(dir / "p.o");
}

TEST(LinkedProgramReadBack, LoaderSeesTheLinkedLayout) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = assembled();
  ASSERT_TRUE(object);
  for (const bool marker : {false, true}) {
    SCOPED_TRACE(marker ? "with the marker" : "without the marker");
    const std::vector<vq::link::LinkInput> inputs{{"p.o", *object, false}};
    vq::link::LinkOptions options;
    options.symbol_table = 3;
    options.identity_marker = marker;
    options.program_flags = 0x7;
    const auto linked = vq::link::link_objects(inputs, options);
    // The diagnostic is evaluated only when the assertion fails, so error() is not touched after a
    // good link.
    ASSERT_TRUE(linked) << vq::link::format_link_diagnostic(linked.error().front());
    const auto& image = linked->output.image;
    const vq::link::ProgramLayout& layout = *linked->output.program_layout;

    constexpr std::uint32_t kBase = 0x10000;
    const auto program = parse_tos_program(image, kBase);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->text_size, layout.text_size);
    EXPECT_EQ(program->data_size, layout.data_size);
    EXPECT_EQ(program->bss_size, layout.bss_size);
    // A literal from the .skip in the source, so this check does not depend on the layout's own
    // figure.
    EXPECT_EQ(program->bss_size, 10u);
    EXPECT_EQ(program->sym_size, 0u);
    EXPECT_EQ(program->prgflags, 0x7u);
    EXPECT_TRUE(program->has_relocs);
    // The text's three absolute longs (the moves to a0 and a2, the jsr's
    // address) and the table's three.
    const std::uint32_t shift = marker ? 6 : 0;
    const std::uint32_t data = layout.text_size;
    // Operands follow their 2-byte opcodes: the moves at 0 and 20 give 2 and 22, the jsr at 12
    // gives 14. The marker moves these by 6, so the first becomes $10008 instead of $10002. The
    // table's entries take no shift because text_size already places the data. The PC-relative lea
    // needs no relocation, and the vectors must agree in order too.
    std::vector<std::uint32_t> expected{kBase + shift + 2, kBase + shift + 14, kBase + shift + 22, kBase + data,
                                        kBase + data + 4, kBase + data + 8};
    EXPECT_EQ(program->relocs, expected);
  }
}

// The symbol tables the linker writes, DRI records and long names, read by
// the loader's symbol reader.
TEST(LinkedProgramReadBack, LoaderReadsTheSymbolTable) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = assembled();
  ASSERT_TRUE(object);
  for (const std::uint8_t format : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(format);
    vq::link::LinkOptions options;
    options.symbol_table = format;
    options.no_reserved_symbols = true;
    const auto linked = vq::link::link_objects(std::vector<vq::link::LinkInput>{{"p.o", *object, false}}, options);
    ASSERT_TRUE(linked) << vq::link::format_link_diagnostic(linked.error().front());
    const auto program = parse_tos_program(linked->output.image, 0x10000);
    ASSERT_TRUE(program);
    std::vector<std::string> names;
    for (const auto& s : program->symbols) {
      names.push_back(s.name);
      EXPECT_TRUE(s.global) << s.name;
    }
    // Format 0 keeps the first eight characters of this name, format 1 all of it.
    const std::string long_name = format == 1 ? "a_rather_long_routine_name" : "a_rather";
    // The list is exact: table and scratch are not .globl and must not appear. Its order does not
    // follow addresses, as far at 20 comes after the routine at 26.
    EXPECT_EQ(names, (std::vector<std::string>{"_start", long_name, "far"}));
    // Stops the test before symbols[2] could be read past the end.
    ASSERT_EQ(program->symbols.size(), 3u);
    EXPECT_EQ(program->symbols[2].value, 0x10000u + 20);  // "far": text offset 20 at the load base
  }
}

}  // namespace
}  // namespace zuviz
