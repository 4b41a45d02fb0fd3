#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/data_values.hpp"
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

const ExprNode& value_of(const Parsed& p) { return std::get<ExprListPayload>(p.statements.at(0).payload).values.at(0); }
std::uint8_t size_of(const Parsed& p) { return p.statements.at(0).argument; }

struct DataCase {
  const char* line;
  std::vector<std::uint8_t> bytes;
};

TEST(DataValues, ConstantsAndFloatsInEverySize) {
  const DataCase cases[] = {
      {" dc.b 300\n", {0x2C}},
      {" dc.w -1\n", {0xFF, 0xFF}},
      {" dc.l 1.5\n", {0, 0, 0, 1}},
      {" dc.l -2.75\n", {0xFF, 0xFF, 0xFF, 0xFE}},
      {" dc.d 1\n", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {" dc.s 1\n", {0x3F, 0x80, 0, 0}},
      {" dc.s 1e300\n", {0x7F, 0x80, 0, 0}},
      {" dc.s -1e-300\n", {0x80, 0, 0, 0}},
      {" dc.x 1\n", {0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {" dc.x 0\n", std::vector<std::uint8_t>(12, 0)},
      {" dc.x -2\n", {0xC0, 0x00, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {" dc.x 1.5\n", {0x3F, 0xFF, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {" dc.p 1.0\n", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {" dc.p -12.5\n", {0x80, 0x01, 0, 1, 0x25, 0, 0, 0, 0, 0, 0, 0}},
      {" dc.p 0\n", std::vector<std::uint8_t>(12, 0)},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = parse_line(c.line);
    for (const bool final_pass : {false, true}) {
      Fresh f;
      DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
      const EvalContext ctx = new_eval_context(f.a, final_pass);
      emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
      EXPECT_EQ(f.a.text.content, c.bytes);
      EXPECT_TRUE(f.a.text.relocations.empty());
      EXPECT_TRUE(sink.records.empty());
    }
  }
}

TEST(DataValues, FloatToIntegerSaturates) {
  EXPECT_EQ(float_to_int64(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(float_to_int64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(float_to_int64(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(float_to_int64(std::ldexp(1.0, 63)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(float_to_int64(-7.9), -7);
}

TEST(DataValues, DistanceWordsAndRelocations) {
  {
    // target - * with the target six bytes past the word.
    const Parsed p = parse_line(" dc.w target-*\n");
    for (const bool pc_relocs : {false, true}) {
      Fresh f;
      emit_word(f.a, 0);
      define_label(f.a, "target", 8);
      DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
      const EvalContext ctx = new_eval_context(f.a, true);
      emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", pc_relocs, false);
      EXPECT_EQ(f.a.text.content, (std::vector<std::uint8_t>{0, 0, 0, 6}));
      ASSERT_EQ(f.a.text.relocations.size(), pc_relocs ? 1u : 0u);
      if (pc_relocs) {
        const AsmReloc& r = f.a.text.relocations[0];
        EXPECT_EQ(r.kind, AsmRelocKind::Pc16);
        EXPECT_FALSE(r.symbol);
        EXPECT_EQ(r.offset, 2u);
        EXPECT_EQ(r.addend, 8);
      }
    }
  }
  {
    // A forward external: a relocation with addend 0, refused in PIC mode.
    const Parsed p = parse_line(" dc.l later+4\n");
    for (const bool pic : {false, true}) {
      AsmOptions options = testing::fully_optimised();
      options.pic = pic;
      for (const bool final_pass : {false, true}) {
        Fresh f(options);
        DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
        const EvalContext ctx = new_eval_context(f.a, final_pass);
        emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
        EXPECT_EQ(f.a.text.content, (std::vector<std::uint8_t>{0, 0, 0, 0}));
        ASSERT_EQ(f.a.text.relocations.size(), 1u);
        EXPECT_EQ(f.a.text.relocations[0].kind, AsmRelocKind::Abs32);
        EXPECT_EQ(f.a.text.relocations[0].symbol, std::optional<std::string>("later"));
        EXPECT_EQ(f.a.text.relocations[0].addend, 0);
        ASSERT_EQ(sink.records.size(), pic && final_pass ? 1u : 0u);
        if (pic && final_pass) {
          EXPECT_EQ(sink.records[0].category, Cat::PicReloc);
          EXPECT_EQ(sink.records[0].message, "absolute 32-bit relocation in DC.L not allowed in PIC mode");
        }
      }
    }
  }
  {
    // A relocatable value: the offset in the field and as the addend, each
    // size with its own kind; the section is the target.
    struct Sized {
      const char* line;
      AsmRelocKind kind;
      std::vector<std::uint8_t> bytes;
    };
    for (const Sized& s : {Sized{" dc.b here+1\n", AsmRelocKind::Abs8, {0x11}},
                           Sized{" dc.w here+1\n", AsmRelocKind::Abs16, {0, 0x11}},
                           Sized{" dc.l here+1\n", AsmRelocKind::Abs32, {0, 0, 0, 0x11}}}) {
      SCOPED_TRACE(s.line);
      const Parsed p = parse_line(s.line);
      Fresh f;
      define_label(f.a, "here", 0x10);
      DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
      const EvalContext ctx = new_eval_context(f.a, true);
      emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
      EXPECT_EQ(f.a.text.content, s.bytes);
      ASSERT_EQ(f.a.text.relocations.size(), 1u);
      EXPECT_EQ(f.a.text.relocations[0].kind, s.kind);
      EXPECT_FALSE(f.a.text.relocations[0].symbol);
      EXPECT_EQ(f.a.text.relocations[0].section.code, SymbolSection::kText);
      EXPECT_EQ(f.a.text.relocations[0].addend, 0x11);
    }
  }
}

TEST(DataValues, FloatSizesKeepTheirLengthWhateverTheValue) {
  // Not known yet, relocatable and failed values all take the size's bytes;
  // only the final pass reports.
  const char* lines[] = {" dc.d later\n", " dc.x here\n", " dc.s 1/0\n", " dc.p here\n"};
  const std::uint32_t sizes[] = {8, 12, 4, 12};
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i]);
    const Parsed p = parse_line(lines[i]);
    for (const bool final_pass : {false, true}) {
      Fresh f;
      define_label(f.a, "here", 4);
      DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
      const EvalContext ctx = new_eval_context(f.a, final_pass);
      emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
      EXPECT_EQ(f.a.text.content, std::vector<std::uint8_t>(sizes[i], 0));
      EXPECT_TRUE(f.a.text.relocations.empty());
      const bool reports = final_pass && i != 0;
      EXPECT_EQ(sink.has_errors, reports);
      if (reports) {
        EXPECT_EQ(sink.records.at(0).category, Cat::ExprError);
      }
    }
  }
}

TEST(DataValues, AlcyonNotesConstantLongs) {
  const Parsed p = parse_line(" dc.l 5\n", D::Alcyon);
  Fresh f;
  emit_word(f.a, 0);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const EvalContext ctx = new_eval_context(f.a, true);
  emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, true);
  EXPECT_EQ(f.a.text.long_offsets, (std::vector<std::uint32_t>{2}));
  emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
  EXPECT_EQ(f.a.text.long_offsets.size(), 1u);
}

TEST(DataValues, ImageRelativeLongsThroughShadowValues) {
  const Parsed p = parse_line(" dc.l base+8\n");
  const Parsed scaled = parse_line(" dc.l base*2\n");
  AsmOptions options = testing::fully_optimised();
  options.shadow_image_relative = true;
  for (const bool final_pass : {false, true}) {
    Fresh f(options);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    define_symbol(f.a.symbols, "base", 0x100, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
    f.a.symbols.shadow_values["base"] = 0x100 + kShadowDelta;
    emit_word(f.a, 0);
    const EvalContext ctx = new_eval_context(f.a, final_pass);
    EXPECT_TRUE(refers_to_shadow_symbol(f.a.symbols, value_of(p)));
    EXPECT_EQ(eval_shadow_expr(f.a.symbols, value_of(p)), std::make_pair(true, std::int64_t{0x108}));
    emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
    EXPECT_EQ(f.a.text.content, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 8}));
    EXPECT_EQ(f.a.image_relocations, final_pass ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
    // Twice the shadow is no address in the image: a plain constant.
    emit_data_value(f.a, size_of(scaled), value_of(scaled), ctx, sink, "t.s", false, false);
    EXPECT_EQ(f.a.image_relocations.size(), final_pass ? 1u : 0u);
    f.a.symbols.shadow_excluded.insert("base");
    EXPECT_FALSE(eval_shadow_expr(f.a.symbols, value_of(p)).first);
  }
}

TEST(DataValues, ShadowArithmeticFailsOnOverflow) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  for (const char* line : {" dc.l $7fffffffffffffff+1\n", " dc.l 5/0\n", " dc.l ~3\n"}) {
    const Parsed p = parse_line(line);
    EXPECT_FALSE(eval_shadow_expr(f.a.symbols, value_of(p)).first) << line;
  }
  const Parsed ok = parse_line(" dc.l -(6*7)/2\n");
  EXPECT_EQ(eval_shadow_expr(f.a.symbols, value_of(ok)), std::make_pair(true, std::int64_t{-21}));
  EXPECT_EQ(first_symbol_name(value_of(parse_line(" dc.l 1+(a-b)\n"))), "a");
}

// GNU as writes the same bytes for its own data directives. An extended
// value is the exact form of the double, so the cases are numbers whose
// decimal text GNU as reads to that same double and extended value.
TEST(DataValues, GnuAsWritesTheSameBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct Pair {
    const char* gas;
    const char* ours;
  };
  const Pair cases[] = {
      {" .byte 300 & 255\n", " dc.b 300\n"},   {" .word -1\n", " dc.w -1\n"},
      {" .long 1\n", " dc.l 1.5\n"},           {" .single 1.0\n", " dc.s 1\n"},
      {" .single 0.1\n", " dc.s 0.1\n"},       {" .double 1.0\n", " dc.d 1\n"},
      {" .double -0.3\n", " dc.d -0.3\n"},     {" .extend 1.0\n", " dc.x 1\n"},
      {" .extend -2.0\n", " dc.x -2\n"},       {" .extend 0.0\n", " dc.x 0\n"},
      {" .extend 3.25e10\n", " dc.x 3.25e10\n"},
      {" .extend -1.52587890625e-05\n", " dc.x -1.52587890625e-05\n"},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.ours);
    const auto gas = testing::assemble_with_gas(c.gas);
    ASSERT_TRUE(gas.accepted);
    const Parsed p = parse_line(c.ours);
    Fresh f;
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    const EvalContext ctx = new_eval_context(f.a, true);
    emit_data_value(f.a, size_of(p), value_of(p), ctx, sink, "t.s", false, false);
    EXPECT_EQ(f.a.text.content, gas.text);
  }
}

}  // namespace
}  // namespace vq::assembler
