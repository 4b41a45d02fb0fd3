/*
 * Runs small DSP sources through the assembler and compares the resulting symbols, stored words,
 * pass counts and exact diagnostic texts. The pass tests go through assemble(), which parses the
 * text and hands the statements, with the same diagnostic sink, to the pass loop, so no
 * preprocessing or output format is involved. Most of them are tables: a row holds a source and
 * what it must give, and the source is printed on a mismatch. The fixture at the end calls
 * dsp_assemble() instead, with an empty in-memory file system, and checks output bytes and which
 * diagnostics survive.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::dsp_asm {
namespace {

// What one run leaves behind. program is empty when the passes failed, and errors takes the text
// of each diagnostic in the sink, so a warning would show up there too.
struct Assembled {
  std::optional<DspAssembledProgram> program;
  std::vector<std::string> errors;
  std::size_t passes = 0;
};

// Sources must parse without errors: the check after parsing fails the test otherwise. What a case
// then finds in errors comes from the passes. A smaller max_words lets the size cap be tested
// without building a huge program.
Assembled assemble(std::string_view source, DspAsmOptions options = {}, std::uint64_t max_words = kDspMaxStoredWords) {
  DspDiagnosticSink sink;
  const auto statements = dsp_parse_source(source, "a.asm", sink);
  EXPECT_EQ(sink.error_count, 0u) << source;
  Assembled out;
  out.program = dsp_assemble_passes_counted(statements, options, "a.asm", sink, out.passes, max_words);
  for (const auto& d : sink.diagnostics) out.errors.push_back(d.text());
  return out;
}

// Gives nullopt both for a failed run and for an unknown name, so a comparison with an expected
// number fails cleanly instead of reading an empty optional.
std::optional<std::int64_t> value_of(const Assembled& a, const std::string& name) {
  if (!a.program) return std::nullopt;
  const auto it = a.program->symbols.find(name);
  if (it == a.program->symbols.end()) return std::nullopt;
  return it->second.value;
}

using Words = dsp_dis::DspWordMap;
using V = std::vector<std::string>;

// Passes repeat until the symbol table stops changing, so the last pass only confirms the one
// before. With " dc later", pass 1 puts later at 1 and pass 2 sees the same table: 2 passes. With
// A equ B+1 ahead of B equ 5, A gets its 6 only once B is known, so a third pass is needed. A
// source without symbols is done after 1.
TEST(DspPasses, LayoutConverges) {
  struct Case {
    std::string_view source;
    std::size_t passes;
    std::map<std::string, std::int64_t> symbols;
  };
  // Several rows fix where a label lands when its own line moves the counter: on org, align and
  // dsm it gets the address after the move. For dsm 5 at $101 the start goes up to a multiple of
  // 8, the next power of two, so lab is $108 and next is $10D. align 3 goes to $102, a multiple of
  // 3, while align 0 and align 1 move nothing. The rs counter runs apart from the addresses: 4,
  // then 2 more, then 2 for rs.l, and rsreset takes it back to 0.
  const Case cases[] = {
      {" dc later\nlater nop", 2, {{"later", 1}}},
      {"A equ B+1\nB equ 5", 3, {{"A", 6}, {"B", 5}}},
      // Each pass sees the previous pass's values, so a backward
      // reference changes the table once more too.
      {"X equ 5\nY equ X", 3, {{"X", 5}, {"Y", 5}}},
      {" nop\n dc 1,2\n org x:3\n dc 4", 1, {}},
      // The reserved size is seen as 0 first, then grows.
      {" ds n\nlab nop\nn equ 2", 3, {{"lab", 2}, {"n", 2}}},
      // The address is short while fwd reads 0, then the move grows.
      {" move x:fwd,a\nlab nop\nfwd equ $40", 3, {{"lab", 2}, {"fwd", 0x40}}},
      {"X nop\nx nop", 2, {{"X", 0}, {"x", 1}}},
      {"lab org x:$100", 2, {{"lab", 0x100}}},
      {" nop\nlab align 4", 2, {{"lab", 4}}},
      {" org p:$101\nlab dsm 5\nnext nop", 2, {{"lab", 0x108}, {"next", 0x10D}}},
      {" org p:$101\n align 3\na3 nop\n align 0\na0 nop\n align 1\na1 nop", 2, {{"a3", 0x102}, {"a0", 0x103}, {"a1", 0x104}}},
      {"r0s rsset 4\nf1 rs 2\nf2 rs.l\nf3 rs\n rsreset\nf4 rs", 2, {{"f1", 4}, {"f2", 6}, {"f3", 8}, {"f4", 0}}},
      {"d equ @def(zz)", 2, {{"d", 1}}},
      {" nop\n end\nlate nop", 1, {}},
  };
  for (const Case& c : cases) {
    const Assembled a = assemble(c.source);
    // The message must not index errors when it is empty, since a failed run with no diagnostics
    // would then crash the test instead of reporting it.
    ASSERT_TRUE(a.program) << c.source << ": " << (a.errors.empty() ? "" : a.errors[0]);
    EXPECT_EQ(a.passes, c.passes) << c.source;
    for (const auto& [name, value] : c.symbols) EXPECT_EQ(value_of(a, name), value) << c.source << " " << name;
  }
  // A label behind end is not defined at all, which is why the table row for this source expects
  // no symbols.
  EXPECT_EQ(value_of(assemble(" nop\n end\nlate nop"), "late"), std::nullopt);
  // A label takes the memory space that its org switches to, while an equ value belongs to no
  // space.
  EXPECT_EQ(assemble("lab org x:$100").program->symbols.at("lab").space, DspAsmSpace::X);
  EXPECT_EQ(assemble("A equ 1").program->symbols.at("A").space, DspAsmSpace::None);
}

TEST(DspPasses, PredefinedAndLabels) {
  DspAsmOptions options;
  // A name given twice keeps its last value, so bar is 2. A label may reuse a predefined name: foo
  // drops its 7 and becomes address 1 in P, without a duplicate error.
  options.predefined = {{"foo", 7}, {"bar", 1}, {"bar", 2}};
  const Assembled a = assemble(" nop\nfoo nop\n dc bar", options);
  ASSERT_TRUE(a.program);
  EXPECT_EQ(a.program->symbols.at("foo"), (DspSymbol{1, DspAsmSpace::P}));
  EXPECT_EQ(a.program->symbols.at("bar"), (DspSymbol{2, DspAsmSpace::None}));
  // The two zeros are the nops, which encode as the word 0. The third word is bar.
  EXPECT_EQ(a.program->p_words, (Words{{0, 0}, {1, 0}, {2, 2}}));
  options.p_start = 0x40;
  options.y_start = 0x10;
  // The y: prefix sends this one dc to the Y counter and leaves the P counter alone.
  const Assembled b = assemble(" nop\n dc y:1", options);
  EXPECT_EQ(b.program->p_words, (Words{{0x40, 0}}));
  EXPECT_EQ(b.program->y_words, (Words{{0x10, 1}}));
  // Counters are ordered P, X, Y and point just past the last word: $40 and $10 each moved by one,
  // and X stayed at its default start of 0.
  EXPECT_EQ(b.program->final_counters, (std::array<std::uint32_t, 3>{0x41, 0, 0x11}));
}

TEST(DspPasses, Words) {
  struct Case {
    std::string_view source;
    Words p;
    Words x;
    Words y;
  };
  // A * in a dc list is the address of its own word, so dc *,* at $10 stores $10 and $11. After
  // org l: both X and Y stand at the address and a plain dc goes to X. Values keep their low 24
  // bits: $1234567 becomes $234567. A later write to the same address replaces the earlier one,
  // and a word may land at $10000 although org itself refuses that address. In the row with dsm
  // x:3, X goes from 1 up to 4, reserves 3 and leaves the next word at 7.
  const Case cases[] = {
      {" org p:$10\n dc *,*", {{0x10, 0x10}, {0x11, 0x11}}, {}, {}},
      {" org l:$200\n dc 1\n dc y:2", {}, {{0x200, 1}}, {{0x200, 2}}},
      {" org x:5\n nop", {}, {{5, 0}}, {}},
      {" org p:$10\n bsc 4,$123456\n bsc 0,1\n dc 7", {{0x10, 0x123456}, {0x11, 0x123456}, {0x12, 0x123456},
                                                       {0x13, 0x123456}, {0x14, 7}}, {}, {}},
      {" dc 1,2,3\n org p:1\n dc 9", {{0, 1}, {1, 9}, {2, 3}}, {}, {}},
      {" dc -1,$1234567,0.5,-0.5", {{0, 0xFFFFFF}, {1, 0x234567}, {2, 0x400000}, {3, 0xC00000}}, {}, {}},
      {" dc @def(zz)", {{0, 0}}, {}, {}},
      {" page 132\n opt cc\n dc 1", {{0, 1}}, {}, {}},
      {" org p:$ffff\n dc 1,2", {{0xFFFF, 1}, {0x10000, 2}}, {}, {}},
      {" org p:$ffff\n move #>1,x0", {{0xFFFF, 0x44F400}, {0x10000, 1}}, {}, {}},
      {" org x:$10\n move x:(r0)+,x0 y:(r4)+,y0", {}, {{0x10, 0xF09800}}, {}},
      {" ds 2\n dc 1\n ds x:1\n dsm x:3\n dc x:2\n dc 3", {{2, 1}, {3, 3}}, {{7, 2}}, {}},
      {" dc 1\n end\n dc 2", {{0, 1}}, {}, {}},
  };
  for (const Case& c : cases) {
    const Assembled a = assemble(c.source);
    ASSERT_TRUE(a.program) << c.source << ": " << (a.errors.empty() ? "" : a.errors[0]);
    EXPECT_EQ(a.program->p_words, c.p) << c.source;
    EXPECT_EQ(a.program->x_words, c.x) << c.source;
    EXPECT_EQ(a.program->y_words, c.y) << c.source;
  }
  const Assembled bsc = assemble(" org p:$10\n bsc 4,$123456\n bsc 0,1");
  // A bsc is recorded as a fill block besides its stored words, and one with a count of 0 leaves
  // no block behind.
  EXPECT_EQ(bsc.program->blocks, (std::vector<DspFillBlock>{{DspAsmSpace::P, 0x10, 4, 0x123456}}));
}

TEST(DspPasses, Errors) {
  struct Case {
    std::string_view source;
    V errors;
  };
  // Messages must match exactly, in source order, and a failing line does not stop the lines after
  // it from being checked. A duplicate label is found even behind end, where labels are otherwise
  // not defined. On a line with a duplicate label and an undefined operand, just the duplicate is
  // reported.
  const Case cases[] = {
      {"x nop\nx nop", {"a.asm:2: error: duplicate label 'x'"}},
      {"x nop\n end\nx nop", {"a.asm:3: error: duplicate label 'x'"}},
      {"x nop\nx dc zz", {"a.asm:2: error: duplicate label 'x'"}},
      {"a equ b+1\nb equ a", {"a.asm: error: symbol layout did not converge (internal limit)"}},
      {" ds -1", {"a.asm:1: error: address/count out of 16-bit range"}},
      {" org $10000", {"a.asm:1: error: address/count out of 16-bit range"}},
      {" align $10000", {"a.asm:1: error: address/count out of 16-bit range"}},
      {" bsc $10000,1", {"a.asm:1: error: address/count out of 16-bit range"}},
      {" dc l:1", {"a.asm:1: error: L: space is not supported here"}},
      {" ds l:1\n bsc l:1", {"a.asm:1: error: L: space is not supported here", "a.asm:2: error: L: space is not supported here"}},
      {" dc 1,zz,2\n org zz\n bsc 2,zz", {"a.asm:1: error: unresolved expression (undefined symbol)",
                                          "a.asm:2: error: unresolved expression (undefined symbol)",
                                          "a.asm:3: error: unresolved expression (undefined symbol)"}},
      {" andi #zz,mr\n foo\n nop", {"a.asm:1: error: unresolved symbol 'zz'", "a.asm:2: error: unknown mnemonic 'foo'"}},
  };
  for (const Case& c : cases) {
    const Assembled a = assemble(c.source);
    EXPECT_FALSE(a.program) << c.source;
    EXPECT_EQ(a.errors, c.errors) << c.source;
  }
  // a and b keep raising each other by one, so the table never settles and the run gives up after
  // 20 passes.
  EXPECT_EQ(assemble("a equ b+1\nb equ a").passes, 20u);
}

// A run that asks for more words than any program can hold stops storing
// and fails once.
TEST(DspPasses, StoredWordsAreCapped) {
  EXPECT_EQ(kDspMaxStoredWords, 16777216u);
  // The first bsc stores 600 words and the second would reach 1200, over the cap of 1000. The dc
  // and the third bsc come after that point and must not add further errors.
  const std::string source = " bsc 600,0\n bsc 600,0\n dc 1,2,3\n bsc 600,0\n";
  const Assembled a = assemble(source, {}, 1000);
  EXPECT_FALSE(a.program);
  EXPECT_EQ(a.errors, V{"a.asm: error: program too large (more than 1000 words)"});
  // 600 and 400 make exactly 1000, so the cap itself is still allowed.
  EXPECT_TRUE(assemble(" bsc 600,0\n bsc 400,0\n", {}, 1000).program);
}

class DspAssemble : public ::testing::Test {
 protected:
  fs::MemFs mem = fs::MemFs::new_mem_fs();

  DspAsmResult run(std::string_view source, DspOutputFormat format, bool check_only = false) {
    DspAsmOptions options;
    options.format = format;
    options.check_only = check_only;
    return dsp_assemble(source, "s.asm", options, mem);
  }
};

TEST_F(DspAssemble, EndToEnd) {
  const auto empty = run("", DspOutputFormat::Bin);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes.empty());
  EXPECT_TRUE(empty->diagnostics.empty());

  // Words go out as three bytes, high byte first, and the unused address $11 becomes three zero
  // bytes.
  const auto bin = run(" org p:$10\n dc $123456\n org p:$12\n dc $abcdef", DspOutputFormat::Bin);
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->bytes, (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0, 0, 0, 0xAB, 0xCD, 0xEF}));

  // check_only stops after the passes, before any format check.
  for (const DspOutputFormat f : {DspOutputFormat::Bin, DspOutputFormat::C3, DspOutputFormat::Lod}) {
    // This source has no P words, which the c.3 format would refuse and report, so the empty
    // diagnostics show that the format was never looked at.
    const auto checked = run(" org x:0\n dc 1", f, true);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(checked->bytes.empty());
    EXPECT_TRUE(checked->diagnostics.empty());
  }

  // Dropping the X word is only a warning: the run succeeds and the warning comes back with the
  // bytes.
  const auto warned = run(" dc 1\n dc x:2", DspOutputFormat::Bin);
  ASSERT_TRUE(warned);
  ASSERT_EQ(warned->diagnostics.size(), 1u);
  EXPECT_EQ(warned->diagnostics[0].severity, DspSeverity::Warning);
  DspAsmOptions options;
  options.format = DspOutputFormat::Bin;
  // The bytes-only entry point gives the same P output but has no place for the warning.
  const auto bytes = dsp_assemble_to_bytes(" dc 1\n dc x:2", "s.asm", options, mem);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 0, 1}));

  // Errors of every stage come back alone, warnings dropped.
  const auto lexing = run(" dc 1\n dc $", DspOutputFormat::Lod);
  ASSERT_FALSE(lexing);
  EXPECT_EQ(lexing.error().size(), 2u);  // the literal, then the statement
  EXPECT_EQ(lexing.error()[0].text(), "s.asm:2: error: malformed hex literal after '$'");
  const auto failed = run(" dc x:1\n dc zz", DspOutputFormat::Bin);
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 1u);
  EXPECT_EQ(failed.error()[0].text(), "s.asm:2: error: unresolved expression (undefined symbol)");
}

}  // namespace
}  // namespace vq::dsp_asm
