/*
 * Checks the bytes, relocations and diagnostics that an operand leaves behind its operation word.
 * Addressing operands go through check_ea_mode and then emit_ea_extension with one shared context
 * and sink, while immediates go straight to emit_immediate with a size code. Both helpers copy the
 * results out of the assembler's text section, so the tests compare plain values. Final and
 * earlier passes are compared, because the layout has to stay the same while range errors wait for
 * the final pass. The relocation offsets of immediates are also held against GNU as.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::Parsed;
using testing::define_label;
using testing::parse_line;
using Cat = DiagnosticCategory;
using D = AsmDialect;
namespace ea = vq::m68k::ea;

// One operand checked against `allowed` and its extension words emitted in
// the final pass, as an instruction encoder does after its operation word.
struct Emitted {
  // The whole text section, not just the extension. A test that first emits an operation word sees
  // its two zero bytes at the front, and relocation offsets count from there as well.
  std::vector<std::uint8_t> bytes;
  std::vector<AsmReloc> relocations;
  std::vector<AsmDiagnostic> diagnostics;
  EaField field;
};

// Implicit externals warn, so that the tests see them.
DiagnosticSink reporting_sink() {
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  levels[static_cast<std::size_t>(Cat::ImplicitExtern)] = 1;
  return new_diagnostic_sink(levels);
}

// The assembler is taken by reference and appended to, so a second call on the same one would
// return the earlier bytes too. Tests that compare passes therefore build a new assembler for
// each.
Emitted emit_operand(Fresh& f, const AsmOperand& o, EaModeMask allowed, bool final_pass = true) {
  Emitted out;
  DiagnosticSink sink = reporting_sink();
  f.a.symbols.final_pass = final_pass;  // what the pass driver sets
  EvalContext c = new_eval_context(f.a, final_pass);
  // The check comes first and works on the same context that the emission then receives, so
  // whatever it notes about the operand is there when the words are written.
  out.field = check_ea_mode(o, allowed, c, sink, "t.s");
  emit_ea_extension(o, f.a, f.a.symbols, c, sink, "t.s");
  out.bytes = f.a.text.content;
  out.relocations = f.a.text.relocations;
  out.diagnostics = sink.records;
  return out;
}

// No mode check takes place here, and the pass is given through the context only. The size codes
// are 0 for byte, 1 for word, 2 for long, 3 for single and 4 for double.
Emitted emit_imm(Fresh& f, const AsmOperand& o, std::uint8_t size, bool final_pass = true) {
  Emitted out;
  DiagnosticSink sink = reporting_sink();
  EvalContext c = new_eval_context(f.a, final_pass);
  emit_immediate(o, size, f.a, c, f.a.symbols, sink, "t.s");
  out.bytes = f.a.text.content;
  out.relocations = f.a.text.relocations;
  out.diagnostics = sink.records;
  return out;
}

TEST(EaExtension, DisplacementWords) {
  struct Case {
    const char* line;
    std::uint8_t cpu;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // $FFFF fits because a word may be given as signed or unsigned, and 65535 has the bits of -1. A
  // zero displacement emits nothing, in line with the check that turns it into (An). $10000 is
  // refused but still lays out a word, so following code keeps its place. The advice in the
  // message depends on whether the cpu or the .w hint rules out the full format.
  const Case cases[] = {
      {" tst.w $FFFF(a0)\n", 0, {0xFF, 0xFF}, nullptr},
      {" tst.w -32768(a0)\n", 0, {0x80, 0x00}, nullptr},
      {" tst.w 0(a0)\n", 0, {}, nullptr},
      {" tst.w $10000(a0)\n", 0, {0, 0},
       "displacement 65536 out of range for (d16,An) — must fit a 16-bit displacement (this target has no full "
       "extension format; load the displacement into a register, or build for 68020+)"},
      {" tst.w ($10000.w,a0)\n", 2, {0, 0},
       "displacement 65536 out of range for (d16,An) — must fit a 16-bit displacement (drop the .W hint to use the "
       "68020+ full extension format)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = parse_line(c.line);
    // The cpu decides whether the full extension format exists, so it has to be set before the
    // assembler is built.
    AsmOptions options = testing::fully_optimised();
    options.cpu = c.cpu;
    Fresh f(options);
    const Emitted e = emit_operand(f, p.operands()[0], ea::kDataAlterable);
    EXPECT_EQ(e.bytes, c.bytes);
    EXPECT_TRUE(e.relocations.empty());
    if (c.message == nullptr) {
      EXPECT_TRUE(e.diagnostics.empty());
    } else {
      ASSERT_EQ(e.diagnostics.size(), 1u);
      EXPECT_EQ(e.diagnostics[0].message, c.message);
      EXPECT_EQ(e.diagnostics[0].category, Cat::ImmediateRange);
    }
  }
}

// A difference of two externals cannot be computed here. It either becomes two relocations for the
// linker or an error, depending on one option.
TEST(EaExtension, SymbolDifferenceDisplacements) {
  const Parsed p = parse_line(" tst.w (lab2-lab1+4)(a0)\n");
  for (const bool pairs : {true, false}) {
    AsmOptions options = testing::fully_optimised();
    options.reloc_pairs = pairs;
    Fresh f(options);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    // Declaring both names keeps the implicit external warning away, which would otherwise upset
    // the diagnostic counts below.
    declare_external(f.a.symbols, "lab1");
    declare_external(f.a.symbols, "lab2");
    const Emitted e = emit_operand(f, p.operands()[0], ea::kDataAlterable);
    // The word is laid out as zero on both paths, so code after it does not move when pairs are
    // refused.
    EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{0, 0}));
    if (pairs) {
      // The linker adds the first symbol and subtracts the second in the same word, giving lab2 +
      // 4 - lab1. The constant travels with the added symbol, and the offsets have to be equal or
      // two different words would be patched.
      ASSERT_EQ(e.relocations.size(), 2u);
      EXPECT_EQ(e.relocations[0].kind, AsmRelocKind::Abs16);
      EXPECT_EQ(e.relocations[0].symbol, std::optional<std::string>("lab2"));
      EXPECT_EQ(e.relocations[0].addend, 4);
      EXPECT_EQ(e.relocations[1].kind, AsmRelocKind::Sub16);
      EXPECT_EQ(e.relocations[1].symbol, std::optional<std::string>("lab1"));
      EXPECT_EQ(e.relocations[1].offset, e.relocations[0].offset);
      EXPECT_TRUE(e.diagnostics.empty());
    } else {
      EXPECT_TRUE(e.relocations.empty());
      ASSERT_EQ(e.diagnostics.size(), 1u);
      EXPECT_EQ(e.diagnostics[0].message, symbol_difference_message());
    }
  }
  // The matcher is called directly as well, to show that the constant is split off from the two
  // names wherever it stands in the sum.
  const auto m = match_symbol_difference(*p.operands()[0].expr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->minuend->name, "lab2");
  EXPECT_EQ(m->subtrahend->name, "lab1");
  EXPECT_EQ(m->constant, 4);
  // A product on the left is not a plain symbol, so no pair of relocations could express it.
  EXPECT_FALSE(match_symbol_difference(*parse_line(" tst.w (a*b-c)(a0)\n").operands()[0].expr));
}

// A byte immediate occupies a whole word. $1234 is kept as 12 34, while -1 fills only the low byte
// and gives 00 FF. Values that do not fit keep their low bits: 74565 is $12345, so $2345 is
// written. An integer with a floating size emits nothing and is silent at the default level, while
// a float with an integer size is an error.
TEST(EaExtension, ImmediatesBySize) {
  struct Case {
    D dialect;
    const char* line;
    std::uint8_t size;
    std::vector<std::uint8_t> bytes;
    const char* message;
    Severity severity = Severity::Error;
  };
  // Range reports are errors by default; a Devpac dialect truncates with a
  // warning.
  const Case cases[] = {
      {D::Devpac3, " move.w #$FFFFFFFF,d0\n", 1, {0xFF, 0xFF}, nullptr},
      {D::Devpac3, " move.w #-32768,d0\n", 1, {0x80, 0x00}, nullptr},
      {D::Devpac3, " move.w #$12345,d0\n", 1, {0x23, 0x45}, "word immediate 74565 out of range (-32768..=65535)"},
      {D::Devpac2, " move.w #$12345,d0\n", 1, {0x23, 0x45}, "word immediate 74565 truncated to 16 bits (-32768..=65535)",
       Severity::Warning},
      {D::Devpac3, " move.b #$1234,d0\n", 0, {0x12, 0x34}, nullptr},
      {D::Devpac3, " move.b #-1,d0\n", 0, {0x00, 0xFF}, nullptr},
      {D::Devpac3, " move.b #$12345,d0\n", 0, {0x23, 0x45}, "byte immediate 74565 out of range (16-bit extension word)"},
      {D::Devpac3, " move.l #$FFFFFFFF,d0\n", 2, {0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
      {D::Devpac3, " move.l #$100000000,d0\n", 2, {0, 0, 0, 0}, "long immediate 4294967296 out of range (32-bit)"},
      {D::Devpac2, " move.l #$100000000,d0\n", 2, {0, 0, 0, 0}, "long immediate 4294967296 truncated to 32 bits",
       Severity::Warning},
      {D::Devpac3, " fmove.s #1.5,fp0\n", 3, {0x3F, 0xC0, 0, 0}, nullptr},
      {D::Devpac3, " fmove.d #1.5,fp0\n", 4, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, nullptr},
      {D::Devpac3, " fmove.s #3,fp0\n", 3, {}, nullptr},
      {D::Devpac3, " move.w #1.5,d0\n", 1, {}, "float immediate with non-FP size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The dialect goes to the parser here and to the assembler's options below. Both must agree,
    // since it also picks between an error and a truncation warning.
    const Parsed p = parse_line(c.line, c.dialect);
    AsmOptions options = testing::fully_optimised();
    options.dialect = c.dialect;
    Fresh f(options);
    const Emitted e = emit_imm(f, p.operands()[0], c.size);
    EXPECT_EQ(e.bytes, c.bytes);
    if (c.message == nullptr) {
      // The streamed part is evaluated only when the expectation fails. at(0) is therefore not
      // reached for an empty list, where it would throw.
      EXPECT_TRUE(e.diagnostics.empty()) << e.diagnostics.at(0).message;
    } else {
      ASSERT_EQ(e.diagnostics.size(), 1u);
      EXPECT_EQ(e.diagnostics[0].message, c.message);
      EXPECT_EQ(e.diagnostics[0].severity, c.severity);
    }
    // Earlier passes lay out the same bytes and report nothing.
    Fresh early(options);
    // A second assembler is needed because the first already holds the final pass's bytes in its
    // text section.
    const Emitted first = emit_imm(early, p.operands()[0], c.size, false);
    EXPECT_EQ(first.bytes, c.bytes);
    EXPECT_TRUE(first.diagnostics.empty());
  }
}

TEST(EaExtension, UnsupportedImmediateSizeIsReportedAtItsLevel) {
  const Parsed p = parse_line(" fmove.s #3,fp0\n");
  Fresh f;
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  // The category is raised because the table above shows the same operand passing without a report
  // at the default level.
  levels[static_cast<std::size_t>(Cat::NonstandardSize)] = 2;
  DiagnosticSink sink = new_diagnostic_sink(levels);
  EvalContext c = new_eval_context(f.a, true);
  emit_immediate(p.operands()[0], 3, f.a, c, f.a.symbols, sink, "t.s");
  // Nothing is written, not even a zero filler, so the report is the only trace of the operand.
  EXPECT_TRUE(f.a.text.content.empty());
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "unsupported immediate size");
}

TEST(EaExtension, ImmediateRelocations) {
  // Not known yet: a byte's relocation patches the low byte of its word.
  struct Case {
    std::uint8_t size;
    AsmRelocKind kind;
    std::uint32_t offset;
    std::size_t length;
  };
  // One parsed line serves all three sizes, because the size that counts is the argument to
  // emit_immediate and not the suffix in the text.
  const Parsed p = parse_line(" move.l #ext,d0\n");
  for (const Case& k : {Case{0, AsmRelocKind::Abs8, 1, 2}, Case{1, AsmRelocKind::Abs16, 0, 2},
                        Case{2, AsmRelocKind::Abs32, 0, 4}}) {
    for (const bool final_pass : {false, true}) {
      Fresh f;
      const Emitted e = emit_imm(f, p.operands()[0], k.size, final_pass);
      // Zeros hold the place until the linker fills them in. The byte case is still two bytes
      // long, which is why its relocation sits at offset 1.
      EXPECT_EQ(e.bytes, std::vector<std::uint8_t>(k.length, 0));
      // This has to stop the test on failure, as the lines after it read the first element.
      ASSERT_EQ(e.relocations.size(), 1u);
      EXPECT_EQ(e.relocations[0].kind, k.kind);
      EXPECT_EQ(e.relocations[0].offset, k.offset);
      EXPECT_EQ(e.relocations[0].symbol, std::optional<std::string>("ext"));
    }
  }
}

TEST(EaExtension, AbsoluteAddresses) {
  {
    // Undeclared: the implicit-extern message with the name twice, and the
    // relocation all the same.
    const Parsed p = parse_line(" tst.w foo.l\n");
    Fresh f;
    const Emitted e = emit_operand(f, p.operands()[0], ea::kDataAlterable);
    EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(e.relocations.size(), 1u);
    EXPECT_EQ(e.relocations[0].kind, AsmRelocKind::Abs32);
    EXPECT_EQ(e.relocations[0].symbol, std::optional<std::string>("foo"));
    ASSERT_EQ(e.diagnostics.size(), 1u);
    EXPECT_EQ(e.diagnostics[0].category, Cat::ImplicitExtern);
    EXPECT_EQ(e.diagnostics[0].message,
              "'foo' is not declared in this file — taken as an external for the linker to resolve. If that is a "
              "typo, this is where it went wrong; if it is deliberate, declare it with `xref foo`.");
  }
  {
    // A small constant address where the position takes no (xxx).W: the
    // check's long form and the long extension agree.
    const Parsed p = parse_line(" tst.w $1234\n");
    // The same text is read under two masks. The first allows (xxx).W and gives 12 34, the second
    // allows only (xxx).L and gives 00 00 12 34. If the field and the extension disagreed, the
    // processor would read the wrong number of words.
    for (const EaModeMask allowed : {EaModeMask{ea::kDataAlterable}, EaModeMask{ea::kAbsL}}) {
      Fresh f;
      const Emitted e = emit_operand(f, p.operands()[0], allowed);
      const bool word = (allowed & ea::kAbsW) != 0;
      EXPECT_EQ(e.field, (EaField{7, static_cast<std::uint8_t>(word ? 0 : 1)}));
      const std::vector<std::uint8_t> expected = word ? std::vector<std::uint8_t>{0x12, 0x34}
                                                        : std::vector<std::uint8_t>{0, 0, 0x12, 0x34};
      EXPECT_EQ(e.bytes, expected);
    }
  }
  {
    // A float address is an error and emits nothing.
    const Parsed p = parse_line(" tst.w 1.5\n");
    Fresh f;
    const Emitted e = emit_operand(f, p.operands()[0], ea::kDataAlterable);
    EXPECT_TRUE(e.bytes.empty());
    ASSERT_EQ(e.diagnostics.size(), 1u);
    EXPECT_EQ(e.diagnostics[0].message, "float in address expression");
  }
}

TEST(EaExtension, PcRelativeDisplacements) {
  const Parsed p = parse_line(" tst.w target(pc)\n");
  for (const bool pc_relocs : {false, true}) {
    AsmOptions options = testing::fully_optimised();
    // This option asks for a relocation even where the displacement is already known. The bytes
    // are the same either way.
    options.eval_flag_b9 = pc_relocs;
    Fresh f(options);
    // The operation word puts the extension word at 2, the point the displacement counts from, so
    // a target at 0x20 gives 0x1E.
    emit_word(f.a, 0);
    define_label(f.a, "target", 0x20);
    const Emitted e = emit_operand(f, p.operands()[0], ea::kData);
    EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0x1E}));
    ASSERT_EQ(e.relocations.size(), pc_relocs ? 1u : 0u);
    if (pc_relocs) {
      EXPECT_EQ(e.relocations[0].kind, AsmRelocKind::Pc16);
      // The addend is the target's address, 0x20, and not the displacement 0x1E that stands in the
      // bytes.
      EXPECT_EQ(e.relocations[0].addend, 0x20);
    }
  }
  {
    // Out of reach: the word still takes the low bits, and the final pass
    // reports it.
    Fresh f;
    emit_word(f.a, 0);
    // The distance is 0x10002 - 2 = 0x10000, one full turn of 16 bits, so the low word is zero and
    // looks like a valid displacement. Only the diagnostic tells the two apart.
    define_label(f.a, "target", 0x10002);
    const Emitted e = emit_operand(f, p.operands()[0], ea::kData);
    EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(e.diagnostics.size(), 1u);
    EXPECT_EQ(e.diagnostics[0].message,
              "displacement 65536 out of range for (d16,PC) — must fit a 16-bit displacement");
    Fresh early;
    emit_word(early.a, 0);
    define_label(early.a, "target", 0x10002);
    EXPECT_TRUE(emit_operand(early, p.operands()[0], ea::kData, false).diagnostics.empty());
  }
  Fresh f;
  // The parsed line is a temporary that lives until this statement ends, which is long enough for
  // the call. The result holds copies and does not refer back to it.
  const Emitted later = emit_operand(f, parse_line(" tst.w later(pc)\n").operands()[0], ea::kData, false);
  EXPECT_EQ(later.bytes, (std::vector<std::uint8_t>{0, 0}));
  ASSERT_EQ(later.relocations.size(), 1u);
  EXPECT_EQ(later.relocations[0].kind, AsmRelocKind::Pc16);
  EXPECT_EQ(later.relocations[0].symbol, std::optional<std::string>("later"));
}

// The relocation lines objdump gives of GNU as's object of `source`.
std::string gas_relocations(std::string_view source) {
  const std::string as = vq::testing::find_tool("m68k-linux-gnu-as");
  const std::string objdump = vq::testing::find_tool("m68k-linux-gnu-objdump");
  const auto dir = std::filesystem::temp_directory_path() /
                   fmt::format("vq-asm-imm-{}", ::testing::UnitTest::GetInstance()->random_seed());
  std::filesystem::create_directories(dir);
  {
    // The stream sits in its own block so that the file is flushed and closed before the assembler
    // opens it.
    std::ofstream f(dir / "t.s", std::ios::binary);
    f << source;
  }
  const std::string dump =
      testing::run_capture(fmt::format("'{}' -o '{}' '{}' 2>&1 && '{}' -r '{}'", as, (dir / "t.o").string(),
                                       (dir / "t.s").string(), objdump, (dir / "t.o").string()));
  std::error_code ec;
  // This overload hands back an error code instead of throwing, so a failed clean-up does not fail
  // the test.
  std::filesystem::remove_all(dir, ec);
  return dump;
}

// GNU as leaves the same relocation kinds at the same offsets for an
// immediate that names an external.
TEST(EaExtension, ImmediateRelocationsMatchGnuAs) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  // The offset counts from the start of the instruction. The immediate begins at 2, after the
  // operation word, and the byte case patches the low byte of its word, at 3.
  struct Case {
    const char* gas;
    std::uint8_t size;
    const char* type;
    std::uint32_t at;
  };
  const Case cases[] = {{" move.b #ext,%d0\n", 0, "R_68K_8", 3},
                        {" move.w #ext,%d0\n", 1, "R_68K_16", 2},
                        {" move.l #ext,%d0\n", 2, "R_68K_32", 2}};
  const Parsed p = parse_line(" move.l #ext,d0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gas);
    const std::string dump = gas_relocations(c.gas);
    // objdump prints the offset as eight hex digits followed by the type, so the byte case looks
    // for "00000003 R_68K_8". Each source holds one instruction, so no other line can match by
    // accident.
    ASSERT_NE(dump.find(fmt::format("{:08x} {}", c.at, c.type)), std::string::npos) << dump;
    Fresh f;
    emit_word(f.a, 0);  // the operation word
    const Emitted e = emit_imm(f, p.operands()[0], c.size);
    ASSERT_EQ(e.relocations.size(), 1u);
    EXPECT_EQ(e.relocations[0].offset, c.at);
  }
}

}  // namespace
}  // namespace vq::assembler
